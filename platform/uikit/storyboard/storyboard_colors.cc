// File: platform/uikit/storyboard/storyboard_colors.cc
//
// The storyboard reader's colours: `<color>` elements and the document's colour resources
// refer to them.

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/uikit/storyboard/storyboard_reader_internal.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_appearance.h"

namespace platform::storyboard {

namespace {

// Colour spaces as Interface Builder names them, and what the platform calls them. iOS
// reads calibrated and device RGB as sRGB, and the grey spaces as gamma 2.2 grey.
constexpr struct {
  std::string_view name;
  std::string_view colorSpace;
  bool grey;
} kColorSpaces[] = {
    {"sRGB", "srgb", false},
    {"displayP3", "display-p3", false},
    {"calibratedRGB", "srgb", false},
    {"deviceRGB", "srgb", false},
    {"genericGamma22GrayColorSpace", "gray-gamma-22", true},
    {"calibratedWhite", "gray-gamma-22", true},
    {"deviceWhite", "gray-gamma-22", true},
};

}  // namespace

bool Reader::readComponent(const xmlNode* color, std::string_view name, double& out) {
  auto value = required(color, name, "a component from 0 to 1");
  return value && readNumber(color, name, *value, 0.0, 1.0, out);
}

bool Reader::readComponents(const xmlNode* color, UIInterfaceColor& out) {
  auto space = attribute(color, "colorSpace");
  if (space && *space == "custom") space = attribute(color, "customColorSpace");
  if (!space) {
    return fail(color,
                "expected a colour: red, green, blue and alpha with colorSpace, white and "
                "alpha, systemColor, cocoaTouchSystemColor or name");
  }
  const auto* form = std::find_if(std::begin(kColorSpaces), std::end(kColorSpaces),
                                  [&](const auto& entry) { return entry.name == *space; });
  if (form == std::end(kColorSpaces)) {
    std::string names;
    for (const auto& entry : kColorSpaces) names += (names.empty() ? "" : ", ") + std::string(entry.name);
    return fail(color, "expected a colour space of " + names,
                attribute(color, "customColorSpace") ? "customColorSpace" : "colorSpace");
  }
  AssetColor value;
  value.colorSpace = std::string(form->colorSpace);
  if (form->grey) {
    double white = 0.0;
    if (!readComponent(color, "white", white)) return false;
    value.rgba = {white, white, white, 1.0};
  } else {
    for (std::size_t i = 0; i < 3; ++i) {
      static constexpr std::string_view kNames[] = {"red", "green", "blue"};
      if (!readComponent(color, kNames[i], value.rgba[i])) return false;
    }
  }
  value.rgba[3] = 1.0;
  if (attribute(color, "alpha") && !readComponent(color, "alpha", value.rgba[3])) return false;
  out.kind = UIInterfaceColor::Kind::kComponents;
  out.value = value;
  return true;
}

bool Reader::readColor(const xmlNode* color, UIInterfaceColor& out) {
  out.line = lineOf(color);
  if (auto name = attribute(color, "systemColor")) {
    out.kind = UIInterfaceColor::Kind::kSystem;
    out.name.assign(*name);
    if (auto it = systemColors_.find(out.name); it != systemColors_.end()) out.value = it->second;
    if (!out.value && !systemColorNamed(out.name, UIAppearance{})) {
      return fail(color,
                  "expected the name of one of UIKit's system colours, or of a <systemColor> "
                  "in the document's <resources>",
                  "systemColor");
    }
    return true;
  }
  // Files written for iOS 13 and later give the dynamic colour beside the older fixed
  // one; the device uses the dynamic one.
  for (std::string_view key : {"xcode11CocoaTouchSystemColor", "cocoaTouchSystemColor"}) {
    auto name = attribute(color, key);
    if (!name) continue;
    out.kind = UIInterfaceColor::Kind::kSystem;
    out.name.assign(*name);
    if (!systemColorNamed(out.name, UIAppearance{})) {
      return fail(color, "expected the name of one of UIKit's colours, such as whiteColor", key);
    }
    return true;
  }
  if (auto name = attribute(color, "name")) {
    out.kind = UIInterfaceColor::Kind::kNamed;
    if (!readName(color, "name", *name, out.name)) return false;
    if (auto it = namedColors_.find(out.name); it != namedColors_.end()) out.value = it->second;
    return true;
  }
  return readComponents(color, out);
}

}  // namespace platform::storyboard
