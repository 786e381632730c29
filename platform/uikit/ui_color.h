// File: platform/uikit/ui_color.h
//
// UIColor: a colour with its colour space and red, green, blue and alpha components, and,
// when it came from the asset catalogue, the asset name. colorNamed reads the main
// bundle's catalogue (platform/uikit/asset_catalog.h) and gives a new object on every
// call; the catalogue keeps what it parsed.
//
// Colours are immutable; two are equal (isEqual) when name, colour space and components
// agree.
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
