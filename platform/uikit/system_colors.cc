// File: platform/uikit/system_colors.cc

#include "platform/uikit/system_colors.h"

#include <array>
#include <cstddef>
#include <string>

namespace platform {
namespace {

struct Rgba {
  double red, green, blue, alpha;
};

// A colour given in bytes, as the guidelines publish it, with alpha as UIKit gives it.
constexpr Rgba bytes(int red, int green, int blue, double alpha = 1.0) {
  return {red / 255.0, green / 255.0, blue / 255.0, alpha};
}

// A colour UIKit defines by a grey level.
constexpr Rgba grey(double white, double alpha = 1.0) { return {white, white, white, alpha}; }

struct SystemColor {
  std::string_view name;
  std::string_view colorSpace;
  Rgba light;
  Rgba dark;
  Rgba lightHighContrast;
  Rgba darkHighContrast;
};

// One value for every appearance.
constexpr SystemColor fixed(std::string_view name, std::string_view colorSpace, Rgba value) {
  return {name, colorSpace, value, value, value, value};
}

constexpr std::string_view kSRGB = "srgb";
constexpr std::string_view kGrey = "extended-gray";

constexpr Rgba kWhite = bytes(255, 255, 255);
constexpr Rgba kBlack = bytes(0, 0, 0);

// Light, dark, light with increased contrast, dark with increased contrast.
constexpr SystemColor kSystemColors[] = {
    // Tint colours.
    {"systemRedColor", kSRGB, bytes(255, 59, 48), bytes(255, 69, 58), bytes(215, 0, 21),
     bytes(255, 105, 97)},
    {"systemOrangeColor", kSRGB, bytes(255, 149, 0), bytes(255, 159, 10), bytes(201, 52, 0),
     bytes(255, 179, 64)},
    {"systemYellowColor", kSRGB, bytes(255, 204, 0), bytes(255, 214, 10), bytes(178, 80, 0),
     bytes(255, 212, 38)},
    {"systemGreenColor", kSRGB, bytes(52, 199, 89), bytes(48, 209, 88), bytes(36, 138, 61),
     bytes(48, 219, 91)},
    {"systemMintColor", kSRGB, bytes(0, 199, 190), bytes(102, 212, 207), bytes(12, 129, 123),
     bytes(102, 212, 207)},
    {"systemTealColor", kSRGB, bytes(48, 176, 199), bytes(64, 200, 224), bytes(0, 130, 153),
     bytes(93, 230, 255)},
    {"systemCyanColor", kSRGB, bytes(50, 173, 230), bytes(100, 210, 255), bytes(0, 113, 164),
     bytes(112, 215, 255)},
    {"systemBlueColor", kSRGB, bytes(0, 122, 255), bytes(10, 132, 255), bytes(0, 64, 221),
     bytes(64, 156, 255)},
    {"systemIndigoColor", kSRGB, bytes(88, 86, 214), bytes(94, 92, 230), bytes(54, 52, 163),
     bytes(125, 122, 255)},
    {"systemPurpleColor", kSRGB, bytes(175, 82, 222), bytes(191, 90, 242), bytes(137, 68, 171),
     bytes(218, 143, 255)},
    {"systemPinkColor", kSRGB, bytes(255, 45, 85), bytes(255, 55, 95), bytes(211, 15, 69),
     bytes(255, 100, 130)},
    {"systemBrownColor", kSRGB, bytes(165, 132, 94), bytes(172, 142, 104), bytes(127, 101, 69),
     bytes(181, 148, 105)},

    // Greys.
    {"systemGrayColor", kSRGB, bytes(142, 142, 147), bytes(142, 142, 147), bytes(108, 108, 112),
     bytes(174, 174, 178)},
    {"systemGray2Color", kSRGB, bytes(174, 174, 178), bytes(99, 99, 102), bytes(142, 142, 147),
     bytes(124, 124, 128)},
    {"systemGray3Color", kSRGB, bytes(199, 199, 204), bytes(72, 72, 74), bytes(174, 174, 178),
     bytes(84, 84, 86)},
    {"systemGray4Color", kSRGB, bytes(209, 209, 214), bytes(58, 58, 60), bytes(188, 188, 192),
     bytes(68, 68, 70)},
    {"systemGray5Color", kSRGB, bytes(229, 229, 234), bytes(44, 44, 46), bytes(216, 216, 220),
     bytes(54, 54, 56)},
    {"systemGray6Color", kSRGB, bytes(242, 242, 247), bytes(28, 28, 30), bytes(235, 235, 240),
     bytes(36, 36, 38)},

    // Labels.
    {"labelColor", kSRGB, kBlack, kWhite, kBlack, kWhite},
    {"secondaryLabelColor", kSRGB, bytes(60, 60, 67, 0.6), bytes(235, 235, 245, 0.6),
     bytes(60, 60, 67, 0.68), bytes(235, 235, 245, 0.68)},
    {"tertiaryLabelColor", kSRGB, bytes(60, 60, 67, 0.3), bytes(235, 235, 245, 0.3),
     bytes(60, 60, 67, 0.38), bytes(235, 235, 245, 0.38)},
    {"quaternaryLabelColor", kSRGB, bytes(60, 60, 67, 0.18), bytes(235, 235, 245, 0.16),
     bytes(60, 60, 67, 0.26), bytes(235, 235, 245, 0.24)},
    {"placeholderTextColor", kSRGB, bytes(60, 60, 67, 0.3), bytes(235, 235, 245, 0.3),
     bytes(60, 60, 67, 0.38), bytes(235, 235, 245, 0.38)},
    {"linkColor", kSRGB, bytes(0, 122, 255), bytes(9, 132, 255), bytes(0, 122, 255),
     bytes(9, 132, 255)},

    // Fills.
    {"systemFillColor", kSRGB, bytes(120, 120, 128, 0.2), bytes(120, 120, 128, 0.36),
     bytes(120, 120, 128, 0.28), bytes(120, 120, 128, 0.44)},
    {"secondarySystemFillColor", kSRGB, bytes(120, 120, 128, 0.16), bytes(120, 120, 128, 0.32),
     bytes(120, 120, 128, 0.24), bytes(120, 120, 128, 0.4)},
    {"tertiarySystemFillColor", kSRGB, bytes(118, 118, 128, 0.12), bytes(118, 118, 128, 0.24),
     bytes(118, 118, 128, 0.2), bytes(118, 118, 128, 0.32)},
    {"quaternarySystemFillColor", kSRGB, bytes(116, 116, 128, 0.08), bytes(118, 118, 128, 0.18),
     bytes(116, 116, 128, 0.16), bytes(118, 118, 128, 0.26)},

    // Backgrounds.
    {"systemBackgroundColor", kSRGB, kWhite, kBlack, kWhite, kBlack},
    {"secondarySystemBackgroundColor", kSRGB, bytes(242, 242, 247), bytes(28, 28, 30),
     bytes(235, 235, 240), bytes(36, 36, 38)},
    {"tertiarySystemBackgroundColor", kSRGB, kWhite, bytes(44, 44, 46), kWhite,
     bytes(54, 54, 56)},
    {"systemGroupedBackgroundColor", kSRGB, bytes(242, 242, 247), kBlack, bytes(235, 235, 240),
     kBlack},
    {"secondarySystemGroupedBackgroundColor", kSRGB, kWhite, bytes(28, 28, 30), kWhite,
     bytes(36, 36, 38)},
    {"tertiarySystemGroupedBackgroundColor", kSRGB, bytes(242, 242, 247), bytes(44, 44, 46),
     bytes(235, 235, 240), bytes(54, 54, 56)},
    // The name storyboards made before iOS 13 still carry; UIKit gives it the grouped
    // background's values.
    {"groupTableViewBackgroundColor", kSRGB, bytes(242, 242, 247), kBlack, bytes(235, 235, 240),
     kBlack},

    // Separators.
    {"separatorColor", kSRGB, bytes(60, 60, 67, 0.29), bytes(84, 84, 88, 0.6),
     bytes(60, 60, 67, 0.37), bytes(84, 84, 88, 0.68)},
    {"opaqueSeparatorColor", kSRGB, bytes(198, 198, 200), bytes(56, 56, 58), bytes(198, 198, 200),
     bytes(56, 56, 58)},

    // Fixed colours, the same in every appearance.
    fixed("darkTextColor", kGrey, grey(0.0)),
    fixed("lightTextColor", kGrey, grey(1.0, 0.6)),
    fixed("blackColor", kGrey, grey(0.0)),
    fixed("darkGrayColor", kGrey, grey(1.0 / 3.0)),
    fixed("grayColor", kGrey, grey(0.5)),
    fixed("lightGrayColor", kGrey, grey(2.0 / 3.0)),
    fixed("whiteColor", kGrey, grey(1.0)),
    fixed("clearColor", kGrey, grey(0.0, 0.0)),
    fixed("redColor", kSRGB, {1.0, 0.0, 0.0, 1.0}),
    fixed("greenColor", kSRGB, {0.0, 1.0, 0.0, 1.0}),
    fixed("blueColor", kSRGB, {0.0, 0.0, 1.0, 1.0}),
    fixed("cyanColor", kSRGB, {0.0, 1.0, 1.0, 1.0}),
    fixed("yellowColor", kSRGB, {1.0, 1.0, 0.0, 1.0}),
    fixed("magentaColor", kSRGB, {1.0, 0.0, 1.0, 1.0}),
    fixed("orangeColor", kSRGB, {1.0, 0.5, 0.0, 1.0}),
    fixed("purpleColor", kSRGB, {0.5, 0.0, 0.5, 1.0}),
    fixed("brownColor", kSRGB, {0.6, 0.4, 0.2, 1.0}),
};

constexpr std::size_t kSystemColorCount = std::size(kSystemColors);

constexpr std::array<std::string_view, kSystemColorCount> kSystemColorNames = [] {
  std::array<std::string_view, kSystemColorCount> names{};
  for (std::size_t i = 0; i < kSystemColorCount; ++i) names[i] = kSystemColors[i].name;
  return names;
}();

}  // namespace

std::optional<AssetColor> systemColorNamed(std::string_view name, UIAppearance appearance) {
  for (const SystemColor& color : kSystemColors) {
    if (color.name != name) continue;
    const Rgba& value = appearance.dark ? (appearance.highContrast ? color.darkHighContrast
                                                                   : color.dark)
                                        : (appearance.highContrast ? color.lightHighContrast
                                                                   : color.light);
    return AssetColor{std::string(color.colorSpace),
                      {value.red, value.green, value.blue, value.alpha}};
  }
  return std::nullopt;
}

std::span<const std::string_view> systemColorNames() { return kSystemColorNames; }

}  // namespace platform
