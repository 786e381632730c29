// File: tests/platform/uikit/system_colors_test.cc

#include "platform/uikit/system_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace platform {
namespace {

constexpr UIAppearance kLight{false, false};
constexpr UIAppearance kDark{true, false};
constexpr UIAppearance kLightHigh{false, true};
constexpr UIAppearance kDarkHigh{true, true};

// Components in bytes as published, compared after rounding the table's fractions.
struct Bytes {
  int red, green, blue;
  double alpha;
};

TEST(SystemColorsTest, GivesThePublishedValueForEachAppearance) {
  const struct {
    const char* name;
    UIAppearance appearance;
    Bytes expected;
  } kCases[] = {
      {"systemRedColor", kLight, {255, 59, 48, 1.0}},
      {"systemRedColor", kDark, {255, 69, 58, 1.0}},
      {"systemRedColor", kLightHigh, {215, 0, 21, 1.0}},
      {"systemRedColor", kDarkHigh, {255, 105, 97, 1.0}},
      {"systemBlueColor", kLight, {0, 122, 255, 1.0}},
      {"systemBlueColor", kDark, {10, 132, 255, 1.0}},
      {"systemBlueColor", kDarkHigh, {64, 156, 255, 1.0}},
      {"systemYellowColor", kLightHigh, {178, 80, 0, 1.0}},
      {"systemMintColor", kDark, {102, 212, 207, 1.0}},
      {"systemGrayColor", kDark, {142, 142, 147, 1.0}},
      {"systemGrayColor", kLightHigh, {108, 108, 112, 1.0}},
      {"systemGray4Color", kLight, {209, 209, 214, 1.0}},
      {"systemGray4Color", kDark, {58, 58, 60, 1.0}},
      {"systemGray6Color", kDarkHigh, {36, 36, 38, 1.0}},
      {"labelColor", kLight, {0, 0, 0, 1.0}},
      {"labelColor", kDark, {255, 255, 255, 1.0}},
      {"secondaryLabelColor", kLight, {60, 60, 67, 0.6}},
      {"secondaryLabelColor", kDarkHigh, {235, 235, 245, 0.68}},
      {"quaternaryLabelColor", kDark, {235, 235, 245, 0.16}},
      {"systemBackgroundColor", kLight, {255, 255, 255, 1.0}},
      {"systemBackgroundColor", kDark, {0, 0, 0, 1.0}},
      {"secondarySystemBackgroundColor", kDark, {28, 28, 30, 1.0}},
      {"tertiarySystemGroupedBackgroundColor", kDark, {44, 44, 46, 1.0}},
      {"separatorColor", kLight, {60, 60, 67, 0.29}},
      {"separatorColor", kDark, {84, 84, 88, 0.6}},
      {"separatorColor", kLightHigh, {60, 60, 67, 0.37}},
      {"opaqueSeparatorColor", kDark, {56, 56, 58, 1.0}},
      {"systemFillColor", kDark, {120, 120, 128, 0.36}},
      {"quaternarySystemFillColor", kLight, {116, 116, 128, 0.08}},
      {"linkColor", kDark, {9, 132, 255, 1.0}},
      {"whiteColor", kDark, {255, 255, 255, 1.0}},
      {"clearColor", kLight, {0, 0, 0, 0.0}},
      {"lightTextColor", kLight, {255, 255, 255, 0.6}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.name) + (test.appearance.dark ? " dark" : " light") +
                 (test.appearance.highContrast ? " high contrast" : ""));
    const auto color = systemColorNamed(test.name, test.appearance);
    ASSERT_TRUE(color.has_value());
    EXPECT_EQ(std::lround(color->rgba[0] * 255.0), test.expected.red);
    EXPECT_EQ(std::lround(color->rgba[1] * 255.0), test.expected.green);
    EXPECT_EQ(std::lround(color->rgba[2] * 255.0), test.expected.blue);
    EXPECT_DOUBLE_EQ(color->rgba[3], test.expected.alpha);
  }
}

TEST(SystemColorsTest, HasEveryColourRealCatalogsReferTo) {
  const char* const kNames[] = {
      "labelColor", "secondaryLabelColor", "tertiaryLabelColor", "quaternaryLabelColor",
      "systemBackgroundColor", "secondarySystemBackgroundColor", "tertiarySystemBackgroundColor",
      "systemGroupedBackgroundColor", "secondarySystemGroupedBackgroundColor",
      "tertiarySystemGroupedBackgroundColor", "separatorColor", "opaqueSeparatorColor",
      "linkColor", "placeholderTextColor", "systemFillColor", "secondarySystemFillColor",
      "tertiarySystemFillColor", "quaternarySystemFillColor", "systemGrayColor",
      "systemGray2Color", "systemGray3Color", "systemGray4Color", "systemGray5Color",
      "systemGray6Color", "systemRedColor", "systemOrangeColor", "systemYellowColor",
      "systemGreenColor", "systemMintColor", "systemTealColor", "systemCyanColor",
      "systemBlueColor", "systemIndigoColor", "systemPurpleColor", "systemPinkColor",
      "systemBrownColor",
  };
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(systemColorNamed(name, kLight).has_value());
  }
}

TEST(SystemColorsTest, EveryEntryIsWellFormed) {
  std::set<std::string_view> seen;
  for (const std::string_view name : systemColorNames()) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(seen.insert(name).second) << "listed twice";
    EXPECT_TRUE(name.ends_with("Color"));
    for (const UIAppearance appearance : {kLight, kDark, kLightHigh, kDarkHigh}) {
      const auto color = systemColorNamed(name, appearance);
      ASSERT_TRUE(color.has_value());
      EXPECT_TRUE(color->colorSpace == "srgb" || color->colorSpace == "extended-gray");
      for (const double component : color->rgba) {
        EXPECT_GE(component, 0.0);
        EXPECT_LE(component, 1.0);
      }
    }
  }
}

TEST(SystemColorsTest, DynamicColoursDifferBetweenLightAndDark) {
  for (const char* name : {"labelColor", "systemBackgroundColor", "separatorColor",
                           "systemGray4Color", "systemRedColor"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(systemColorNamed(name, kLight), systemColorNamed(name, kDark));
  }
}

TEST(SystemColorsTest, UnknownAndMisspelledNamesAreAbsent) {
  for (const char* name : {"", "label", "LabelColor", "labelcolor", "systemRed", "tintColor",
                           "labelColor ", "myBrandColor"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(systemColorNamed(name, kLight).has_value());
  }
}

}  // namespace
}  // namespace platform
