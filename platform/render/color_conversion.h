// File: platform/render/color_conversion.h
//
// The colour a UIColor is drawn in: its components, kept in the catalogue's own colour
// space (platform/uikit/ui_color.h), converted to the sRGB that the pictures are written
// in, through lcms2. The renderer draws every colour through this, so a display-P3 or
// grey colour shows as the device shows it rather than as sRGB numbers.
//
// Spaces, as colour sets name them:
//   "srgb", "extended-srgb"   sRGB; the extended range beyond 0 to 1 is cut to it
//   "display-p3"              the P3 primaries with D65 white and the sRGB tone curve
//   "extended-linear-srgb"    the sRGB primaries with a linear tone curve
//   "gray-gamma-22"           grey with a 2.2 gamma, D65 white
//   "extended-gray"           the same colorimetry as gray-gamma-22, as on the device
// (grey colours give their white level as the red component). Another name is taken as
// sRGB. Colours outside sRGB's gamut are cut to it, channel by channel (relative
// colorimetric intent: the white points agree); alpha is kept, cut to 0 to 1.
//
// Thread contract: may be called from any thread; the transforms are made once.

#pragma once

#include <array>
#include <string_view>

#include "platform/uikit/ui_color.h"

namespace platform {

// Red, green, blue and alpha from 0 to 1, in sRGB.
[[nodiscard]] std::array<double, 4> sRGBComponentsForDrawing(std::string_view colorSpace,
                                                             const std::array<double, 4>& rgba);

[[nodiscard]] inline std::array<double, 4> sRGBComponentsForDrawing(const UIColor& color) {
  return sRGBComponentsForDrawing(color.colorSpace(), color.rgba());
}

}  // namespace platform
