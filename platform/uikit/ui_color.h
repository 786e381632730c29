// File: platform/uikit/ui_color.h
//
// UIColor: a colour with its colour space and red, green, blue and alpha components, and,
// when it came from the asset catalogue, the asset name. colorNamed reads the main
// bundle's catalogue (platform/uikit/asset_catalog/asset_catalog.h) and gives a new object on every
// call; the catalogue keeps what it parsed.
//
// Colours are immutable; two are equal (isEqual) when name, colour space and components
// agree.
//
// The system colours (labelColor, separatorColor, systemBlueColor, ...) are resolved for the
// process's appearance when made and carry their UIKit name.
//
// Callers: the content extension's composer, on the host's thread. Every function here may
// be called from any thread.
//
// Example:
//   auto yellow = platform::UIColor::colorNamed("sunflowerYellowThree");
//   if (yellow == nullptr) { /* the catalogue lacks the colour */ }

#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ns_object.h"

namespace platform {

class UIColor final : public NSObject {
 public:
  // The colour of that name in the main bundle's asset catalogue, or null when the
  // catalogue has no such colour (or it is broken, which the catalogue reports).
  [[nodiscard]] static std::shared_ptr<UIColor> colorNamed(std::string_view name);

  // UIKit's system colour of that name ("labelColor", "systemBlueColor", ...; the table of
  // platform/uikit/system_colors.h) for the device's appearance, with that name; null when
  // UIKit has no colour of that name. The appearance is the process's, set before the
  // extension runs, so resolving it here gives what the device draws.
  [[nodiscard]] static std::shared_ptr<UIColor> systemColorNamed(std::string_view name);

  // The system colours by their UIKit names.
  [[nodiscard]] static std::shared_ptr<UIColor> labelColor() { return systemColorNamed("labelColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> secondaryLabelColor() { return systemColorNamed("secondaryLabelColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> tertiaryLabelColor() { return systemColorNamed("tertiaryLabelColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> quaternaryLabelColor() { return systemColorNamed("quaternaryLabelColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> placeholderTextColor() { return systemColorNamed("placeholderTextColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> linkColor() { return systemColorNamed("linkColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemBackgroundColor() { return systemColorNamed("systemBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> secondarySystemBackgroundColor() { return systemColorNamed("secondarySystemBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> tertiarySystemBackgroundColor() { return systemColorNamed("tertiarySystemBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGroupedBackgroundColor() { return systemColorNamed("systemGroupedBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> secondarySystemGroupedBackgroundColor() { return systemColorNamed("secondarySystemGroupedBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> tertiarySystemGroupedBackgroundColor() { return systemColorNamed("tertiarySystemGroupedBackgroundColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> separatorColor() { return systemColorNamed("separatorColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> opaqueSeparatorColor() { return systemColorNamed("opaqueSeparatorColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemFillColor() { return systemColorNamed("systemFillColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> secondarySystemFillColor() { return systemColorNamed("secondarySystemFillColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> tertiarySystemFillColor() { return systemColorNamed("tertiarySystemFillColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> quaternarySystemFillColor() { return systemColorNamed("quaternarySystemFillColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGrayColor() { return systemColorNamed("systemGrayColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGray2Color() { return systemColorNamed("systemGray2Color"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGray3Color() { return systemColorNamed("systemGray3Color"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGray4Color() { return systemColorNamed("systemGray4Color"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGray5Color() { return systemColorNamed("systemGray5Color"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGray6Color() { return systemColorNamed("systemGray6Color"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemRedColor() { return systemColorNamed("systemRedColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemOrangeColor() { return systemColorNamed("systemOrangeColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemYellowColor() { return systemColorNamed("systemYellowColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemGreenColor() { return systemColorNamed("systemGreenColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemMintColor() { return systemColorNamed("systemMintColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemTealColor() { return systemColorNamed("systemTealColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemCyanColor() { return systemColorNamed("systemCyanColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemBlueColor() { return systemColorNamed("systemBlueColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemIndigoColor() { return systemColorNamed("systemIndigoColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemPurpleColor() { return systemColorNamed("systemPurpleColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemPinkColor() { return systemColorNamed("systemPinkColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> systemBrownColor() { return systemColorNamed("systemBrownColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> blackColor() { return systemColorNamed("blackColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> whiteColor() { return systemColorNamed("whiteColor"); }
  [[nodiscard]] static std::shared_ptr<UIColor> clearColor() { return systemColorNamed("clearColor"); }

  // An sRGB colour, components as given (values beyond 0 to 1 are extended sRGB, as on
  // the device); a component that is not a finite number becomes 0.
  [[nodiscard]] static std::shared_ptr<UIColor> colorWithRed(double red, double green, double blue,
                                                             double alpha);

  // The asset name, or absent for a colour that was not looked up by name.
  const std::optional<std::string>& name() const { return name_; }
  // "srgb", "display-p3", "extended-srgb", ... as the catalogue names it.
  const std::string& colorSpace() const { return colorSpace_; }
  // Red, green, blue, alpha.
  const std::array<double, 4>& rgba() const { return rgba_; }

  [[nodiscard]] bool isEqual(const UIColor& other) const;

  // Public for std::make_shared; use the factories.
  UIColor(std::optional<std::string> name, std::string colorSpace, std::array<double, 4> rgba);

 private:
  const std::optional<std::string> name_;
  const std::string colorSpace_;
  const std::array<double, 4> rgba_;
};

}  // namespace platform
