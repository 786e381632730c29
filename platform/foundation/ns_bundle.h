// File: platform/foundation/ns_bundle.h
//
// NSBundle: a folder of an extension's resources (its interface file, asset catalogue,
// Info.plist) and the lookup of a resource in it by name and type. The host sets the main
// bundle, the extension's own folder, before any code of the extension runs; a view
// controller made without a bundle looks its interface file up there.
//
// Resource names are plain file names: a name that is empty, holds a '/' or a NUL, or is
// "." or "..", names no resource, so a lookup never leaves the bundle's folder.
//
// Thread contract: a bundle is immutable; mainBundle may be called from any thread.
//
// Example:
//   auto bundle = platform::NSBundle::bundleWithPath("/path/ExpandedViewExtension.appex");
//   auto file = bundle->pathForResource("Info", "plist");  // absent when missing

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_object.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/foundation/process_context.h"

namespace platform {

class NSBundle final : public NSObject {
 public:
  explicit NSBundle(std::filesystem::path bundlePath) : bundlePath_(std::move(bundlePath)) {}

  // The bundle of that folder, or null when `path` is not a folder.
  [[nodiscard]] static std::shared_ptr<NSBundle> bundleWithPath(const std::filesystem::path& path) {
    if (!os().fileStatus(path).value.isDirectory()) return nullptr;
    return std::make_shared<NSBundle>(path);
  }

  const std::filesystem::path& bundlePath() const { return bundlePath_; }

  // pathForResource:ofType: the file `name`.`type` directly in the bundle's folder (just
  // `name` when `type` is empty), or absent when there is no such regular file.
  [[nodiscard]] std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                                     std::string_view type) const {
    if (!isPlainFileName(name) || type.find_first_of(std::string_view("/\0", 2)) != type.npos) {
      return std::nullopt;
    }
    std::string fileName(name);
    if (!type.empty()) fileName.append(".").append(type);
    std::filesystem::path file = bundlePath_ / fileName;
    if (!os().fileStatus(file).value.isRegular()) return std::nullopt;
    return file;
  }

  // The current process context's main bundle: null until the host sets it there.
  [[nodiscard]] static std::shared_ptr<NSBundle> mainBundle() {
    return ProcessContext::current().mainBundle();
  }

 private:
  const std::filesystem::path bundlePath_;
};

}  // namespace platform
