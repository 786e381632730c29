// File: platform/uikit/asset_color.h
//
// AssetColor: a colour as a colour set or UIKit's table of system colours gives it, before
// it becomes a UIColor. Its own header so that the table of system colours
// (system_colors.h), which a colour set's "reference" reads, stands below the catalogue
// rather than beside it.
//
// Thread contract: a plain value.
//
// Example:
//   platform::AssetColor red{"srgb", {1.0, 0.0, 0.0, 1.0}};

#pragma once

#include <array>
#include <string>

namespace platform {

// Components from 0 to 1 (beyond that only in an extended space), red, green, blue,
// alpha; grey forms give white three times.
struct AssetColor {
  std::string colorSpace;  // As Contents.json names it: "srgb", "display-p3", ...
  std::array<double, 4> rgba{};
  friend bool operator==(const AssetColor&, const AssetColor&) = default;
};

}  // namespace platform
