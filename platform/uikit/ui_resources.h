// File: platform/uikit/ui_resources.h
//
// The UI layer's part of the process context: the main bundle's asset catalogue, which
// UIColor colorNamed and UIImage imageNamed read, the font faces the device lacks, which
// UIFont fontWithName refuses, and the device's appearance, which colours and pictures
// resolve for. They live in the process context (which names the type but leaves it to
// this layer), beside the main bundle they come from. The content host (and the banner
// tool) sets them from the bundle and its options before any extension code runs; a test
// sets them on the context it installed, and they go with it.
//
// Thread contract: any thread; a reader sees a whole earlier or later setting, never half.
//
// Example:
//   platform::ScopedProcessContext context;
//   platform::setAssetCatalog(*context, std::make_shared<platform::AssetCatalog>(dir));

#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/process_context.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {

class AssetCatalog;

struct UIResources {
  // Null: no catalogue, so every asset is absent.
  std::shared_ptr<AssetCatalog> assetCatalog;
  // PostScript names; names that are not faces of the device change nothing.
  std::set<std::string, std::less<>> unavailableFaces;
  UIAppearance appearance;
};

// The resources of `context`, empty ones until set.
[[nodiscard]] std::shared_ptr<const UIResources> UIResourcesOf(const ProcessContext& context);

// The catalogue that colorNamed and imageNamed read from now on; null for none.
void setAssetCatalog(ProcessContext& context, std::shared_ptr<AssetCatalog> catalog);
// The device lacks these faces from now on, replacing any earlier list; an empty list
// restores every face.
void setUnavailableFaces(ProcessContext& context, std::vector<std::string> faceNames);
// Colours and pictures resolve for `appearance` from now on.
void setAppearance(ProcessContext& context, UIAppearance appearance);
// The appearance that colours and pictures resolve for: the current context's, light and
// normal contrast until it is set.
[[nodiscard]] UIAppearance currentAppearance();

}  // namespace platform
