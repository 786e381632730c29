// File: platform/uikit/ui_font.h
//
// UIFont: a face at a size. fontWithName gives a font only when the device has the face;
// systemFontOfSize always gives one. The device's faces are, by default, the system font
// and the faces that iOS 16 ships (UIFontIOS16FaceNames); the host can take faces away
// (setUnavailableFaces in ui_resources.h) to try a bundle on a device that lacks them.
//
// Fonts are immutable values behind shared_ptr; two fonts are equal when name, size and
// the system flag agree (isEqual), whichever call made them.
//
// Callers: the content extension (composer, view controller) on the host's thread; the
// host sets the unavailable faces before the extension runs. Every function here may be
// called from any thread.
//
// Example:
//   auto font = platform::UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0);
//   if (font == nullptr) { /* the device lacks the face */ }

#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_object.h"

namespace platform {

class UIFont final : public NSObject {
 public:
  // The face `fontName` (a PostScript name, exact and case-sensitive) at `fontSize`
  // points, or null when the device lacks the face or the size is not a finite number
  // above 0. The system font is not reachable by its name, as on the device.
  [[nodiscard]] static std::shared_ptr<UIFont> fontWithName(std::string_view fontName,
                                                            double fontSize);

  // The system font at `fontSize` points; never null. A size that is not a finite number
  // above 0 gives the system font at kUIFontDefaultSize.
  [[nodiscard]] static std::shared_ptr<UIFont> systemFontOfSize(double fontSize);
  // The system font in a weight (UIFontWeightRegular gives systemFontOfSize's font), bold
  // and italic; never null, sizes as systemFontOfSize. Each weight has a name of the
  // host's own (".SFUI-Semibold", ".SFUI-Bold", ".SFUI-Italic").
  [[nodiscard]] static std::shared_ptr<UIFont> systemFontOfSize(double fontSize, double weight);
  [[nodiscard]] static std::shared_ptr<UIFont> boldSystemFontOfSize(double fontSize);
  [[nodiscard]] static std::shared_ptr<UIFont> italicSystemFontOfSize(double fontSize);

  const std::string& fontName() const { return fontName_; }
  double pointSize() const { return pointSize_; }
  bool isSystemFont() const { return isSystemFont_; }

  [[nodiscard]] bool isEqual(const UIFont& other) const;

  // Public for std::make_shared; use the factories.
  UIFont(std::string fontName, double pointSize, bool isSystemFont);

 private:
  const std::string fontName_;
  const double pointSize_;
  const bool isSystemFont_;
};

// The host's own name for its system font.
inline constexpr std::string_view kUIFontSystemFontName = ".SFUI-Regular";
// UIKit's font weights (UIFontWeight), from ultra-light to black.
inline constexpr double UIFontWeightUltraLight = -0.8;
inline constexpr double UIFontWeightThin = -0.6;
inline constexpr double UIFontWeightLight = -0.4;
inline constexpr double UIFontWeightRegular = 0.0;
inline constexpr double UIFontWeightMedium = 0.23;
inline constexpr double UIFontWeightSemibold = 0.3;
inline constexpr double UIFontWeightBold = 0.4;
inline constexpr double UIFontWeightHeavy = 0.56;
inline constexpr double UIFontWeightBlack = 0.62;
// The weight of Interface Builder's name ("ultraLight", "semibold", ...); regular for any
// other text.
[[nodiscard]] double UIFontWeightNamed(std::string_view name);

// What a label uses when no size is given (UIKit's label font size).
inline constexpr double kUIFontDefaultSize = 17.0;

// The PostScript names of the faces iOS 16 ships, sorted by byte value.
[[nodiscard]] std::span<const std::string_view> UIFontIOS16FaceNames();

// Whether fontWithName would find the face now: a face of the device that the current
// environment does not list as unavailable (setUnavailableFaces in ui_resources.h).
[[nodiscard]] bool UIFontIsFaceAvailable(std::string_view fontName);

}  // namespace platform
