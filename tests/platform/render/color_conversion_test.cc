// Colours drawn in sRGB from the colour space the catalogue gives them in: the conversion
// itself against values worked out from the spaces' published primaries and tone curves,
// and every shape of colour set Xcode writes (component forms, spaces, appearances, system
// colour references) read from a catalogue and drawn, checked on the pixels.

#include "platform/render/color_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/render/view_renderer.h"
#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_resources.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::Pixels;
using platform::testing::RGBA;
using platform::testing::TempDir;

// The expected bytes below come from the spaces' definitions: display-P3 is the P3
// primaries (0.680, 0.320), (0.265, 0.690), (0.150, 0.060) with D65 white and sRGB's tone
// curve; its linear values go to sRGB's through the matrix of the two primaries' sets, are
// cut to 0 to 1 and take sRGB's curve. Grey gamma 2.2 is white^2.2 in linear light.
TEST(ColorConversionTest, ConvertsEachSpaceToSRGB) {
  const struct {
    const char* space;
    std::array<double, 4> rgba;
    RGBA expected;
  } kCases[] = {
      {"srgb", {0.8, 0.3, 0.2, 1.0}, {204, 77, 51, 255}},
      {"display-p3", {0.8, 0.3, 0.2, 1.0}, {221, 64, 37, 255}},
      {"display-p3", {0.2, 0.6, 0.9, 1.0}, {0, 156, 236, 255}},
      {"display-p3", {0.3, 0.7, 0.4, 1.0}, {0, 181, 93, 255}},
      {"display-p3", {1.0, 0.0, 0.0, 1.0}, {255, 0, 0, 255}},  // beyond sRGB: cut
      {"display-p3", {0.5, 0.5, 0.5, 0.5}, {128, 128, 128, 128}},  // greys agree
      {"extended-srgb", {1.1, 0.5, -0.05, 1.0}, {255, 128, 0, 255}},
      {"extended-linear-srgb", {0.25, 0.1, 1.0, 1.0}, {137, 89, 255, 255}},
      {"gray-gamma-22", {0.1, 0.1, 0.1, 1.0}, {19, 19, 19, 255}},
      {"gray-gamma-22", {0.6, 0.6, 0.6, 1.0}, {154, 154, 154, 255}},
      {"extended-gray", {0.05, 0.05, 0.05, 1.0}, {5, 5, 5, 255}},
      {"extended-gray", {1.4, 1.4, 1.4, 1.0}, {255, 255, 255, 255}},
      {"extended-gray", {-0.2, -0.2, -0.2, 1.0}, {0, 0, 0, 255}},
      {"unknown-space", {0.8, 0.3, 0.2, 1.0}, {204, 77, 51, 255}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.space) + " " + std::to_string(test.rgba[0]));
    const auto srgb = sRGBComponentsForDrawing(test.space, test.rgba);
    const RGBA got{static_cast<int>(std::lround(srgb[0] * 255)),
                   static_cast<int>(std::lround(srgb[1] * 255)),
                   static_cast<int>(std::lround(srgb[2] * 255)),
                   static_cast<int>(std::lround(srgb[3] * 255))};
    EXPECT_TRUE(got.near(test.expected, 1))
        << got.r << "," << got.g << "," << got.b << "," << got.a;
  }
}

TEST(ColorConversionTest, NonFiniteComponentsDrawAsZero) {
  const double nan = std::nan("");
  for (const char* space : {"srgb", "display-p3", "extended-linear-srgb", "gray-gamma-22"}) {
    SCOPED_TRACE(space);
    const auto srgb = sRGBComponentsForDrawing(space, {nan, std::numeric_limits<double>::infinity(),
                                                           -std::numeric_limits<double>::infinity(), nan});
    for (double component : srgb) {
      EXPECT_TRUE(std::isfinite(component));
      EXPECT_GE(component, 0.0);
      EXPECT_LE(component, 1.0);
    }
  }
}

// A colour set of one or more entries, as Xcode writes them.
std::string colorSet(const std::string& entries) {
  return R"({ "colors" : [ )" + entries + R"( ], "info" : { "author" : "xcode", "version" : 1 } })";
}

std::string entry(const std::string& space, const std::string& components,
                  const std::string& appearances = "", const std::string& idiom = "universal") {
  std::string text = "{ ";
  if (!appearances.empty()) text += R"("appearances" : )" + appearances + ", ";
  text += R"("color" : { "color-space" : ")" + space + R"(", "components" : { )" + components +
          R"( } }, "idiom" : ")" + idiom + "\" }";
  return text;
}

std::string reference(const std::string& name, const std::string& appearances = "") {
  std::string text = "{ ";
  if (!appearances.empty()) text += R"("appearances" : )" + appearances + ", ";
  return text + R"("color" : { "platform" : "ios", "reference" : ")" + name +
         R"(" }, "idiom" : "universal" })";
}

const std::string kDark = R"([ { "appearance" : "luminosity", "value" : "dark" } ])";
const std::string kLight = R"([ { "appearance" : "luminosity", "value" : "light" } ])";
const std::string kHigh = R"([ { "appearance" : "contrast", "value" : "high" } ])";
const std::string kDarkHigh =
    R"([ { "appearance" : "luminosity", "value" : "dark" }, { "appearance" : "contrast", "value" : "high" } ])";

const std::string kRedFraction = R"("alpha" : "1.000", "blue" : "0.200", "green" : "0.300", "red" : "0.800")";
const std::string kRedHex = R"("alpha" : "1.000", "blue" : "0x33", "green" : "0x4D", "red" : "0xCC")";
const std::string kRedBytes = R"("alpha" : "1.000", "blue" : "51", "green" : "77", "red" : "204")";
const std::string kRedNumbers = R"("alpha" : 1.0, "blue" : 0.2, "green" : 0.3, "red" : 0.8)";
const std::string kBlue = R"("alpha" : "1.000", "blue" : "0.900", "green" : "0.600", "red" : "0.200")";
const std::string kGreyDark = R"("alpha" : "1.000", "white" : "0.100")";
const std::string kGreyLight = R"("alpha" : "1.000", "white" : "0.600")";

TEST(ColorConversionTest, EveryShapeOfColourSetIsDrawnInItsSRGBColour) {
  constexpr UIAppearance kLightMode{false, false};
  constexpr UIAppearance kDarkMode{true, false};
  constexpr UIAppearance kLightHighMode{false, true};
  constexpr UIAppearance kDarkHighMode{true, true};
  constexpr RGBA kSRGBRed{204, 77, 51, 255};
  constexpr RGBA kP3Red{221, 64, 37, 255};
  constexpr RGBA kP3Blue{0, 156, 236, 255};
  const struct {
    const char* label;
    std::string contents;
    UIAppearance appearance;
    RGBA drawn;  // over a white view
  } kCases[] = {
      {"sRGB fractions", colorSet(entry("srgb", kRedFraction)), kLightMode, kSRGBRed},
      {"sRGB hex bytes", colorSet(entry("srgb", kRedHex)), kLightMode, kSRGBRed},
      {"sRGB integer bytes", colorSet(entry("srgb", kRedBytes)), kLightMode, kSRGBRed},
      {"sRGB JSON numbers", colorSet(entry("srgb", kRedNumbers)), kLightMode, kSRGBRed},
      {"display-P3 fractions", colorSet(entry("display-p3", kRedFraction)), kLightMode, kP3Red},
      {"display-P3 hex bytes", colorSet(entry("display-p3", kRedHex)), kLightMode, kP3Red},
      {"extended sRGB beyond 1",
       colorSet(entry("extended-srgb",
                      R"("alpha" : "1.000", "blue" : "-0.050", "green" : "0.500", "red" : "1.100")")),
       kLightMode, {255, 128, 0, 255}},
      {"extended linear sRGB",
       colorSet(entry("extended-linear-srgb",
                      R"("alpha" : "1.000", "blue" : "1.000", "green" : "0.100", "red" : "0.250")")),
       kLightMode, {137, 89, 255, 255}},
      {"grey gamma 2.2", colorSet(entry("gray-gamma-22", kGreyDark)), kLightMode, {19, 19, 19, 255}},
      {"extended grey", colorSet(entry("extended-gray", kGreyLight)), kLightMode,
       {154, 154, 154, 255}},
      {"half transparent sRGB over white",
       colorSet(entry("srgb", R"("alpha" : "0.500", "blue" : "0", "green" : "0", "red" : "0")")),
       kLightMode, {128, 128, 128, 255}},
      {"any and dark, light", colorSet(entry("srgb", kRedFraction) + ", " +
                                       entry("display-p3", kBlue, kDark)),
       kLightMode, kSRGBRed},
      {"any and dark, dark", colorSet(entry("srgb", kRedFraction) + ", " +
                                      entry("display-p3", kBlue, kDark)),
       kDarkMode, kP3Blue},
      {"light and dark greys, dark",
       colorSet(entry("gray-gamma-22", kGreyLight, kLight) + ", " +
                entry("gray-gamma-22", kGreyDark, kDark)),
       kDarkMode, {19, 19, 19, 255}},
      {"light and dark greys, light",
       colorSet(entry("gray-gamma-22", kGreyLight, kLight) + ", " +
                entry("gray-gamma-22", kGreyDark, kDark)),
       kLightMode, {154, 154, 154, 255}},
      {"high contrast, light",
       colorSet(entry("srgb", kRedFraction) + ", " + entry("display-p3", kBlue, kHigh)),
       kLightHighMode, kP3Blue},
      {"high contrast entry unused at normal contrast",
       colorSet(entry("srgb", kRedFraction) + ", " + entry("display-p3", kBlue, kHigh)),
       kLightMode, kSRGBRed},
      {"dark high contrast",
       colorSet(entry("srgb", kRedFraction) + ", " + entry("srgb", kRedHex, kDark) + ", " +
                entry("display-p3", kBlue, kDarkHigh)),
       kDarkHighMode, kP3Blue},
      {"the phone's entry before universal",
       colorSet(entry("srgb", kRedFraction) + ", " + entry("display-p3", kBlue, "", "iphone")),
       kLightMode, kP3Blue},
      {"system colour, light", colorSet(reference("systemRedColor")), kLightMode,
       {255, 59, 48, 255}},
      {"system colour, dark", colorSet(reference("systemRedColor")), kDarkMode,
       {255, 69, 58, 255}},
      {"system colour, dark high contrast", colorSet(reference("systemRedColor")), kDarkHighMode,
       {255, 105, 97, 255}},
      {"translucent system colour over white, dark",
       colorSet(reference("separatorColor")), kDarkMode, {152, 152, 155, 255}},
      {"a system colour only for dark",
       colorSet(entry("srgb", kRedFraction) + ", " + reference("systemBackgroundColor", kDark)),
       kDarkMode, {0, 0, 0, 255}},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    const auto& test = kCases[i];
    SCOPED_TRACE(test.label);
    TempDir dir;
    dir.writeFile("Assets.xcassets/shape.colorset/Contents.json", test.contents);
    const ScopedProcessContext environment;
    setAssetCatalog(*environment, std::make_shared<AssetCatalog>(dir.path() / "Assets.xcassets"));
    setAppearance(*environment, test.appearance);
    const auto color = UIColor::colorNamed("shape");
    ASSERT_NE(color, nullptr);

    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 20, 20));
    root->setBackgroundColor(UIColor::colorWithRed(1, 1, 1, 1));
    auto swatch = std::make_shared<UIView>(CGRectMake(5, 5, 10, 10));
    swatch->setBackgroundColor(color);
    root->addSubview(swatch);
    std::shared_ptr<NSError> error;
    auto picture = UIRenderView(*root, kUIScreenScale, &error);
    ASSERT_TRUE(picture.has_value()) << error->localizedDescription();
    const Pixels pixels(picture->surface.get());
    const RGBA got = pixels.at(20, 20);
    EXPECT_TRUE(got.near(test.drawn, 1)) << got.r << "," << got.g << "," << got.b << "," << got.a;
    EXPECT_TRUE(pixels.at(2, 2).near({255, 255, 255, 255}, 0));  // the white around it
  }
}

TEST(ColorConversionTest, TextIsDrawnInItsSRGBColourToo) {
  // display-P3 (0.8, 0.3, 0.2) is sRGB (221, 64, 37); drawn as sRGB numbers it would be
  // (204, 77, 51).
  const auto p3 = std::make_shared<UIColor>("p3", "display-p3", std::array<double, 4>{0.8, 0.3, 0.2, 1.0});
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, 200, 60));
  root->setBackgroundColor(UIColor::colorWithRed(1, 1, 1, 1));
  auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 60));
  auto font = UIFont::systemFontOfSize(44);
  label->setAttributedText(std::make_shared<NSAttributedString>(
      "MMMM", NSAttributeDictionary{.font = font, .foregroundColor = p3}));
  root->addSubview(label);
  std::shared_ptr<NSError> error;
  auto picture = UIRenderView(*root, kUIScreenScale, &error);
  ASSERT_TRUE(picture.has_value()) << error->localizedDescription();
  const Pixels pixels(picture->surface.get());
  const int converted = pixels.count(pixels.all(), [](const RGBA& p) { return p.near({221, 64, 37, 255}, 2); });
  const int asNumbers = pixels.count(pixels.all(), [](const RGBA& p) { return p.near({204, 77, 51, 255}, 2); });
  EXPECT_GT(converted, 200);
  EXPECT_EQ(asNumbers, 0);
}

}  // namespace
}  // namespace platform
