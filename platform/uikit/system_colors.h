// File: platform/uikit/system_colors.h
//
// UIKit's system colours by the names a colour set's `"reference"` and a storyboard's
// `systemColor` attribute give them ("labelColor", "systemBackgroundColor",
// "systemRedColor", ...), resolved for an appearance. This is the one table of them: the
// asset catalogue, UIColor and the interface reader all read it, so a colour is the same
// wherever it is named.
//
// Values are the ones a device on iOS 16 and 17 resolves to: the tint and grey colours as
// the design guidelines publish them for iOS and iPadOS (default and increased contrast,
// light and dark), the element colours (labels, fills, backgrounds, separators, link,
// placeholder text) as UIKit gives them for the base interface level. Where the
// increased-contrast value is the normal one, the table repeats it. Components are sRGB,
// from 0 to 1; the fixed colours UIKit defines by a grey level (blackColor, whiteColor,
// darkGrayColor, ...) are in extended grey, white given three times, as the catalogue
// gives grey colours.
//
// Thread contract: every function here may be called from any thread; the table is
// constant.
//
// Example:
//   auto separator = platform::systemColorNamed("separatorColor", platform::currentAppearance());
//   if (!separator) { /* not a system colour */ }

#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/uikit/asset_color.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {

// The colour of that name for the appearance, or nothing when UIKit has no system colour
// of that name. Names are exact and case-sensitive, with UIKit's "Color" suffix.
[[nodiscard]] std::optional<AssetColor> systemColorNamed(std::string_view name,
                                                         UIAppearance appearance);

// Every name systemColorNamed knows, in the table's order.
[[nodiscard]] std::span<const std::string_view> systemColorNames();

}  // namespace platform
