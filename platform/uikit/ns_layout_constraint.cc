#include "platform/uikit/ns_layout_constraint.h"

namespace platform {
namespace {

constexpr struct {
  std::string_view name;
  NSLayoutAttribute attribute;
} kAttributeNames[] = {
    {"notAnAttribute", NSLayoutAttributeNotAnAttribute},
    {"left", NSLayoutAttributeLeft},
    {"right", NSLayoutAttributeRight},
    {"top", NSLayoutAttributeTop},
    {"bottom", NSLayoutAttributeBottom},
    {"leading", NSLayoutAttributeLeading},
    {"trailing", NSLayoutAttributeTrailing},
    {"width", NSLayoutAttributeWidth},
    {"height", NSLayoutAttributeHeight},
    {"centerX", NSLayoutAttributeCenterX},
    {"centerY", NSLayoutAttributeCenterY},
    {"lastBaseline", NSLayoutAttributeLastBaseline},
    {"firstBaseline", NSLayoutAttributeFirstBaseline},
    {"leftMargin", NSLayoutAttributeLeftMargin},
    {"rightMargin", NSLayoutAttributeRightMargin},
    {"topMargin", NSLayoutAttributeTopMargin},
    {"bottomMargin", NSLayoutAttributeBottomMargin},
    {"leadingMargin", NSLayoutAttributeLeadingMargin},
    {"trailingMargin", NSLayoutAttributeTrailingMargin},
    {"centerXWithinMargins", NSLayoutAttributeCenterXWithinMargins},
    {"centerYWithinMargins", NSLayoutAttributeCenterYWithinMargins},
    // Files from before first baselines existed say "baseline" for the last one.
    {"baseline", NSLayoutAttributeLastBaseline},
};

}  // namespace

std::optional<NSLayoutAttribute> NSLayoutAttributeFromName(std::string_view name) {
  for (const auto& entry : kAttributeNames) {
    if (entry.name == name && entry.attribute != NSLayoutAttributeNotAnAttribute) {
      return entry.attribute;
    }
  }
  return std::nullopt;
}

std::string_view NSLayoutAttributeName(NSLayoutAttribute attribute) {
  for (const auto& entry : kAttributeNames) {
    if (entry.attribute == attribute) return entry.name;
  }
  return "notAnAttribute";
}

}  // namespace platform
