#include "platform/uikit/asset_catalog/asset_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kByte = 1.0 / 255.0;

// Xcode's layout of a colorset, components left to the case.
std::string xcodeColorSet(std::string_view space, std::string_view components) {
  return R"({
  "colors" : [
    {
      "color" : {
        "color-space" : ")" +
         std::string(space) + R"(",
        "components" : {
)" + std::string(components) +
         R"(
        }
      },
      "idiom" : "universal"
    }
  ],
  "info" : {
    "author" : "xcode",
    "version" : 1
  }
}
)";
}

void expectColor(const std::optional<AssetColor>& color, std::string_view space,
                 std::array<double, 4> rgba) {
  ASSERT_TRUE(color.has_value());
  EXPECT_EQ(color->colorSpace, space);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(color->rgba[i], rgba[i], 1e-12);
  }
}

TEST(AssetCatalogTest, ColorSetContentsInEveryFormXcodeWrites) {
  const struct {
    const char* name;
    std::string json;
    const char* space;
    std::array<double, 4> rgba;
  } kCases[] = {
      {"fractions as strings",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "0.188", "green" : "0.812", "red" : "0.996")"),
       "srgb",
       {0.996, 0.812, 0.188, 1.0}},
      {"fractions as numbers",
       xcodeColorSet("srgb", R"("alpha" : 0.5, "blue" : 0.25, "green" : 1.0, "red" : 0.0)"),
       "srgb",
       {0.0, 1.0, 0.25, 0.5}},
      {"hex bytes",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "0x30", "green" : "0xCF", "red" : "0xFE")"),
       "srgb",
       {254 * kByte, 207 * kByte, 48 * kByte, 1.0}},
      {"hex bytes in lower case",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "0x0a", "green" : "0Xff", "red" : "0x00")"),
       "srgb",
       {0.0, 1.0, 10 * kByte, 1.0}},
      {"integer bytes as strings",
       xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : "48", "green" : "207", "red" : "254")"),
       "srgb",
       {254 * kByte, 207 * kByte, 48 * kByte, 1.0}},
      {"integer bytes as numbers",
       xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : 48, "green" : 207, "red" : 254)"),
       "srgb",
       {254 * kByte, 207 * kByte, 48 * kByte, 1.0}},
      {"forms mixed",
       xcodeColorSet("srgb",
                     R"("alpha" : "0.800", "blue" : "0.188", "green" : 207, "red" : "0xFE")"),
       "srgb",
       {254 * kByte, 207 * kByte, 0.188, 0.8}},
      {"display P3",
       xcodeColorSet("display-p3",
                     R"("alpha" : "1.000", "blue" : "0.263", "green" : "0.800", "red" : "0.969")"),
       "display-p3",
       {0.969, 0.8, 0.263, 1.0}},
      {"extended sRGB beyond 0 to 1",
       xcodeColorSet("extended-srgb",
                     R"("alpha" : "1.000", "blue" : "-0.050", "green" : "0.500", "red" : "1.100")"),
       "extended-srgb",
       {1.1, 0.5, -0.05, 1.0}},
      {"grey",
       xcodeColorSet("gray-gamma-22", R"("alpha" : "1.000", "white" : "0.500")"),
       "gray-gamma-22",
       {0.5, 0.5, 0.5, 1.0}},
      {"universal after a dark entry",
       R"({
  "colors" : [
    {
      "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "0.100", "green" : "0.100", "red" : "0.100" } },
      "idiom" : "universal"
    },
    {
      "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "0.188", "green" : "0.812", "red" : "0.996" } },
      "idiom" : "universal"
    },
    {
      "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "0.000", "green" : "0.000", "red" : "0.000" } },
      "idiom" : "universal"
    }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
})",
       "srgb",
       {0.996, 0.812, 0.188, 1.0}},
      {"the phone's own entry before the universal one",
       R"({
  "colors" : [
    { "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "0.000", "green" : "0.000", "red" : "1.000" } },
      "idiom" : "universal" },
    { "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "1.000", "green" : "0.000", "red" : "0.000" } },
      "idiom" : "iphone" },
    { "color" : { "color-space" : "srgb",
                  "components" : { "alpha" : "1.000", "blue" : "0.000", "green" : "1.000", "red" : "0.000" } },
      "idiom" : "ipad" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
})",
       "srgb",
       {0.0, 0.0, 1.0, 1.0}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::shared_ptr<NSError> error;
    const auto color = parseColorSetContents(test.json, &error);
    EXPECT_EQ(error, nullptr) << error->localizedDescription();
    expectColor(color, test.space, test.rgba);
  }
}

TEST(AssetCatalogTest, BrokenColorSetContentsSayWhatIsWrong) {
  const std::string deep = std::string(40, '[') + std::string(40, ']');
  const struct {
    const char* name;
    std::string json;
    const char* message;
  } kCases[] = {
      {"missing comma",
       "{\n  \"colors\" : [\n    {\n      \"idiom\" : \"universal\"\n      \"color\" : {}\n",
       "5:7: is not valid JSON (syntax error)"},
      {"cut short", xcodeColorSet("srgb", R"("alpha" : "1.000")").substr(0, 40),
       "is not valid JSON (incomplete JSON)"},
      {"empty file", "", "1:1: is not valid JSON (incomplete JSON)"},
      {"nested too deeply", deep, "1:33: expected JSON nested at most 32 levels deep"},
      {"not an object", "[]", "expected a JSON object at the top, not an array"},
      {"no colours", R"({"info" : {"author" : "xcode", "version" : 1}})", "expected a list \"colors\""},
      {"only a dark entry", R"({"colors" : [{"appearances" : [{"appearance" : "luminosity",
        "value" : "dark"}], "color" : {"color-space" : "srgb", "components" : {"alpha" : "1.000",
        "blue" : "0.1", "green" : "0.1", "red" : "0.1"}}, "idiom" : "universal"}]})",
       "colors: expected a colour for the light appearance"},
      {"only another device", R"({"colors" : [{"color" : {"color-space" : "srgb", "components" :
        {"alpha" : "1.000", "blue" : "0.1", "green" : "0.1", "red" : "0.1"}}, "idiom" : "mac"}]})",
       "idiom iphone or universal"},
      {"no colour object", R"({"colors" : [{"idiom" : "universal"}]})", "color: expected an object"},
      {"an unknown system colour", R"({"colors" : [{"color" : {"platform" : "ios",
        "reference" : "systemBlewColor"}, "idiom" : "universal"}]})",
       "color > reference: expected the name of a system colour of UIKit, not \"systemBlewColor\""},
      {"a reference that is no string", R"({"colors" : [{"color" : {"reference" : 7},
        "idiom" : "universal"}]})",
       "color > reference: expected a string, not a number"},
      {"an appearance this device has not", R"({"colors" : [{"appearances" : [{"appearance" :
        "luminosity", "value" : "dim"}], "color" : {"color-space" : "srgb", "components" :
        {"alpha" : "1.000", "blue" : "0.1", "green" : "0.1", "red" : "0.1"}}, "idiom" : "universal"}]})",
       "for the light appearance"},
      {"no colour space", R"({"colors" : [{"color" : {"components" : {"alpha" : "1.000",
        "blue" : "0.1", "green" : "0.1", "red" : "0.1"}}, "idiom" : "universal"}]})",
       "color > color-space: expected a string"},
      {"unknown colour space",
       xcodeColorSet("cmyk",
                     R"("alpha" : "1.000", "blue" : "0.1", "green" : "0.1", "red" : "0.1")"),
       "color > color-space: expected one of srgb, display-p3, "},
      {"missing component",
       xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : "0.188", "red" : "0.996")"),
       "color > components > green: expected a string or a number, but the key is missing"},
      {"missing alpha",
       xcodeColorSet("srgb", R"("blue" : "0.188", "green" : "0.5", "red" : "0.996")"),
       "color > components > alpha: expected a string or a number, but the key is missing"},
      {"grey without white", xcodeColorSet("gray-gamma-22", R"("alpha" : "1.000")"),
       "color > components > white: expected a string or a number, but the key is missing"},
      {"fraction above 1",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "0.188", "green" : "1.500", "red" : "0.5")"),
       "color > components > green: expected a fraction from 0 to 1, not 1.500000"},
      {"negative fraction outside an extended space",
       xcodeColorSet("display-p3",
                     R"("alpha" : "1.000", "blue" : "-0.1", "green" : "0.5", "red" : "0.5")"),
       "color > components > blue: expected a fraction from 0 to 1, not -0.1"},
      {"alpha above 1 in an extended space",
       xcodeColorSet("extended-srgb",
                     R"("alpha" : "2.000", "blue" : "0.1", "green" : "0.5", "red" : "0.5")"),
       "color > components > alpha: expected a fraction from 0 to 1, not 2.000000"},
      {"byte above 255",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "256", "green" : "0.5", "red" : "0.5")"),
       "color > components > blue: expected a byte from 0 to 255, not 256"},
      {"hex byte above 255",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "0x100", "green" : "0.5", "red" : "0.5")"),
       "expected a byte from 0 to 255, not 256"},
      {"negative byte number",
       xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : -1, "green" : "0.5", "red" : "0.5")"),
       "expected a byte from 0 to 255, not -1"},
      {"huge number", xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : 18446744073709551615,
        "green" : "0.5", "red" : "0.5")"),
       "expected a byte from 0 to 255, not 256"},
      {"huge integer text", xcodeColorSet("srgb", R"("alpha" : "1.000",
        "blue" : "99999999999999999999999", "green" : "0.5", "red" : "0.5")"),
       "out of range"},
      {"not a number",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "abc", "green" : "0.5", "red" : "0.5")"),
       "color > components > blue: expected a fraction (\"0.996\"), a hex byte (\"0xFE\") or a "
       "byte (\"254\"), not \"abc\""},
      {"exponent form",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "1e-1", "green" : "0.5", "red" : "0.5")"),
       "), not \"1e-1\""},
      {"a control character in the text",
       xcodeColorSet("srgb",
                     R"("alpha" : "1.000", "blue" : "\u001b[0m", "green" : "0.5", "red" : "0.5")"),
       "\"\\u{1B}[0m\""},
      {"a true value",
       xcodeColorSet("srgb", R"("alpha" : "1.000", "blue" : true, "green" : "0.5", "red" : "0.5")"),
       "color > components > blue: expected a string or a number, not a boolean"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(parseColorSetContents(test.json, &error), std::nullopt);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
  }
}

// One entry of a colour set: its idiom, its appearances (JSON text of the list, or empty
// for none) and a colour whose red component tells the entries apart.
std::string colorEntry(std::string_view idiom, std::string_view appearances, int red,
                       std::string_view extra = "") {
  std::string entry = "{";
  if (!appearances.empty()) entry += R"("appearances" : )" + std::string(appearances) + ", ";
  entry += R"("color" : {"color-space" : "srgb", "components" : {"alpha" : "1.000", "blue" : "0",
    "green" : "0", "red" : ")" + std::to_string(red) + R"("}}, "idiom" : ")" + std::string(idiom) +
           "\"";
  entry += extra;
  return entry + "}";
}

std::string colorSetOf(std::initializer_list<std::string> entries) {
  std::string json = R"({"colors" : [)";
  bool first = true;
  for (const std::string& entry : entries) {
    if (!first) json += ", ";
    json += entry;
    first = false;
  }
  return json + R"(], "info" : {"author" : "xcode", "version" : 1}})";
}

TEST(AssetCatalogTest, ColorSetsChooseTheirEntryByAppearance) {
  constexpr UIAppearance kLight{false, false};
  constexpr UIAppearance kDark{true, false};
  constexpr UIAppearance kLightHigh{false, true};
  constexpr UIAppearance kDarkHigh{true, true};
  const std::string dark = R"([{"appearance" : "luminosity", "value" : "dark"}])";
  const std::string light = R"([{"appearance" : "luminosity", "value" : "light"}])";
  const std::string high = R"([{"appearance" : "contrast", "value" : "high"}])";
  const std::string darkHigh =
      R"([{"appearance" : "luminosity", "value" : "dark"}, {"appearance" : "contrast", "value" : "high"}])";
  // Xcode's "Any, Dark" with high-contrast variants of both: ids 10, 20, 30, 40.
  const std::string anyDarkHigh =
      colorSetOf({colorEntry("universal", "", 10), colorEntry("universal", high, 30),
                  colorEntry("universal", dark, 20), colorEntry("universal", darkHigh, 40)});
  const struct {
    const char* name;
    std::string json;
    UIAppearance appearance;
    int red;  // the chosen entry's
  } kCases[] = {
      {"any only, light", colorSetOf({colorEntry("universal", "", 10)}), kLight, 10},
      {"any only, dark", colorSetOf({colorEntry("universal", "", 10)}), kDark, 10},
      {"any and dark, light", colorSetOf({colorEntry("universal", dark, 20),
                                          colorEntry("universal", "", 10)}), kLight, 10},
      {"any and dark, dark", colorSetOf({colorEntry("universal", "", 10),
                                         colorEntry("universal", dark, 20)}), kDark, 20},
      {"any, light and dark, light",
       colorSetOf({colorEntry("universal", "", 10), colorEntry("universal", light, 15),
                   colorEntry("universal", dark, 20)}), kLight, 15},
      {"an empty list is for every appearance",
       colorSetOf({colorEntry("universal", "[]", 10)}), kDark, 10},
      {"high contrast asked, light", anyDarkHigh, kLightHigh, 30},
      {"high contrast asked, dark", anyDarkHigh, kDarkHigh, 40},
      {"normal contrast skips the high entries, light", anyDarkHigh, kLight, 10},
      {"normal contrast skips the high entries, dark", anyDarkHigh, kDark, 20},
      {"high contrast without a high entry falls back", colorSetOf({colorEntry("universal", "", 10),
                                          colorEntry("universal", dark, 20)}), kDarkHigh, 20},
      {"a dark entry before the phone's any entry",
       colorSetOf({colorEntry("iphone", "", 11), colorEntry("universal", dark, 20)}), kDark, 20},
      {"the phone's dark entry before the universal dark one",
       colorSetOf({colorEntry("universal", dark, 20), colorEntry("iphone", dark, 21)}), kDark, 21},
      {"another device's dark entry is skipped",
       colorSetOf({colorEntry("universal", "", 10), colorEntry("ipad", dark, 22)}), kDark, 10},
      {"a display-P3 entry before an sRGB one",
       colorSetOf({colorEntry("universal", "", 12, R"(, "display-gamut" : "sRGB")"),
                   colorEntry("universal", "", 13, R"(, "display-gamut" : "display-P3")")}),
       kLight, 13},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::shared_ptr<NSError> error;
    const auto color = parseColorSetContents(test.json, test.appearance, &error);
    ASSERT_TRUE(color.has_value()) << error->localizedDescription();
    EXPECT_NEAR(color->rgba[0], test.red * kByte, 1e-12);
  }
}

TEST(AssetCatalogTest, ColorSetsResolveSystemColourReferencesForTheAppearance) {
  const std::string reference = colorSetOf({
      R"({"color" : {"platform" : "ios", "reference" : "separatorColor"}, "idiom" : "universal"})",
      R"({"appearances" : [{"appearance" : "luminosity", "value" : "dark"}], "color" : {"platform" : "ios", "reference" : "systemGray4Color"}, "idiom" : "universal"})",
  });
  const struct {
    const char* name;
    UIAppearance appearance;
    std::array<double, 4> rgba;
  } kCases[] = {
      {"light: separatorColor", {false, false}, {60 * kByte, 60 * kByte, 67 * kByte, 0.29}},
      {"light, high contrast: separatorColor", {false, true}, {60 * kByte, 60 * kByte, 67 * kByte, 0.37}},
      {"dark: systemGray4Color", {true, false}, {58 * kByte, 58 * kByte, 60 * kByte, 1.0}},
      {"dark, high contrast: systemGray4Color", {true, true}, {68 * kByte, 68 * kByte, 70 * kByte, 1.0}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::shared_ptr<NSError> error;
    expectColor(parseColorSetContents(reference, test.appearance, &error), "srgb", test.rgba);
  }
}

TEST(AssetCatalogTest, ACatalogResolvesEachColourForTheCurrentAppearance) {
  testing::TempDir dir;
  const auto root = dir.path() / "Assets.xcassets";
  std::filesystem::create_directories(root / "brand.colorset");
  {
    std::ofstream out(root / "brand.colorset" / "Contents.json");
    out << colorSetOf({colorEntry("universal", "", 10),
                       colorEntry("universal", R"([{"appearance" : "luminosity", "value" : "dark"}])", 20)});
  }
  AssetCatalog catalog(root);
  const ScopedProcessContext environment;
  setAppearance(*environment, {true, false});
  const auto dark = catalog.colorNamed("brand");
  setAppearance(*environment, {false, false});
  const auto light = catalog.colorNamed("brand");
  ASSERT_TRUE(dark.has_value());
  ASSERT_TRUE(light.has_value());
  EXPECT_NEAR(dark->rgba[0], 20 * kByte, 1e-12);
  EXPECT_NEAR(light->rgba[0], 10 * kByte, 1e-12);
}

TEST(AssetCatalogTest, ImageSetContentsChooseTheDevicesPicture) {
  const struct {
    const char* name;
    std::string json;
    std::optional<ImageSetChoice> choice;
    const char* message;
    UIAppearance appearance = {};  // light, normal contrast unless given
  } kCases[] = {
      {"three scales, 2x chosen", R"({
  "images" : [
    { "filename" : "bg.png", "idiom" : "universal", "scale" : "1x" },
    { "filename" : "bg@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "filename" : "bg@3x.png", "idiom" : "universal", "scale" : "3x" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
})",
       ImageSetChoice{"bg@2x.png", 2.0}, ""},
      {"no 2x: the larger 3x", R"({"images" : [
    { "filename" : "bg.png", "idiom" : "universal", "scale" : "1x" },
    { "idiom" : "universal", "scale" : "2x" },
    { "filename" : "bg@3x.png", "idiom" : "universal", "scale" : "3x" }]})",
       ImageSetChoice{"bg@3x.png", 3.0}, ""},
      {"one picture for every scale", R"({"images" : [
    { "filename" : "bg.pdf", "idiom" : "universal" }],
    "properties" : { "preserves-vector-representation" : true }})",
       ImageSetChoice{"bg.pdf", 1.0, ImageRenderingIntent::kAutomatic, true}, ""},
      {"only 1x", R"({"images" : [{ "filename" : "bg.jpg", "idiom" : "universal", "scale" : "1x" },
    { "idiom" : "universal", "scale" : "2x" }, { "idiom" : "universal", "scale" : "3x" }]})",
       ImageSetChoice{"bg.jpg", 1.0}, ""},
      {"dark pictures skipped", R"({"images" : [
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "filename" : "light@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"light@2x.png", 2.0}, ""},
      {"dark mode: the dark picture", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"dark@2x.png", 2.0}, "", UIAppearance{.dark = true}},
      {"light mode: a light entry before the one for any appearance", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "light" } ],
      "filename" : "light@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"light@2x.png", 2.0}, ""},
      {"dark and high contrast: the entry for both", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "high@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" },
                        { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "dark-high@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"dark-high@2x.png", 2.0}, "", UIAppearance{.dark = true, .highContrast = true}},
      {"dark and high contrast without an entry for both: dark outweighs", R"({"images" : [
    { "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "high@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"dark@2x.png", 2.0}, "", UIAppearance{.dark = true, .highContrast = true}},
      {"high contrast in light mode", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "high@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"high@2x.png", 2.0}, "", UIAppearance{.highContrast = true}},
      {"normal contrast skips the high-contrast entry", R"({"images" : [
    { "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "high@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "filename" : "any@3x.png", "idiom" : "universal", "scale" : "3x" }]})",
       ImageSetChoice{"any@3x.png", 3.0}, ""},
      {"dark mode: the dark picture at 3x before the light one at 2x", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "iphone", "scale" : "2x" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@3x.png", "idiom" : "universal", "scale" : "3x" }]})",
       ImageSetChoice{"dark@3x.png", 3.0}, "", UIAppearance{.dark = true}},
      {"an appearance this host does not know is another device's", R"({"images" : [
    { "appearances" : [ { "appearance" : "gamut", "value" : "wide" } ],
      "filename" : "wide@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       ImageSetChoice{"any@2x.png", 2.0}, "", UIAppearance{.dark = true}},
      {"only a dark picture, in light mode", R"({"images" : [
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
       std::nullopt, "images: expected a picture file for this appearance"},
      {"a template that keeps its vector form", R"({"images" : [
    { "filename" : "icon.svg", "idiom" : "universal" }],
    "properties" : { "preserves-vector-representation" : true,
                     "template-rendering-intent" : "template" }})",
       ImageSetChoice{"icon.svg", 1.0, ImageRenderingIntent::kTemplate, true}, ""},
      {"an original picture", R"({"images" : [{ "filename" : "icon.pdf", "idiom" : "universal" }],
    "properties" : { "template-rendering-intent" : "original",
                     "preserves-vector-representation" : false }})",
       ImageSetChoice{"icon.pdf", 1.0, ImageRenderingIntent::kOriginal, false}, ""},
      {"an unknown rendering intent", R"({"images" : [{ "filename" : "a.pdf", "idiom" : "universal" }],
    "properties" : { "template-rendering-intent" : "tinted" }})",
       std::nullopt, "properties > template-rendering-intent: expected \"template\" or \"original\""},
      {"preserves-vector-representation as a text", R"({"images" : [{ "filename" : "a.pdf" }],
    "properties" : { "preserves-vector-representation" : "yes" }})",
       std::nullopt, "properties > preserves-vector-representation: expected true or false"},
      {"properties that are no object", R"({"images" : [{ "filename" : "a.pdf" }],
    "properties" : [] })",
       std::nullopt, "properties: expected an object, not an array"},
      {"the phone's picture at the same scale", R"({"images" : [
    { "filename" : "any@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "filename" : "pad@2x.png", "idiom" : "ipad", "scale" : "2x" },
    { "filename" : "phone@2x.png", "idiom" : "iphone", "scale" : "2x" }]})",
       ImageSetChoice{"phone@2x.png", 2.0}, ""},
      {"only empty slots", R"({"images" : [{ "idiom" : "universal", "scale" : "1x" }]})",
       std::nullopt, "images: expected a picture file"},
      {"a path for a file name",
       R"({"images" : [{ "filename" : "../../secret.png", "idiom" : "universal" }]})", std::nullopt,
       "images > filename: expected a plain file name inside the imageset, not "
       "\"../../secret.png\""},
      {"dot dot", R"({"images" : [{ "filename" : "..", "idiom" : "universal" }]})", std::nullopt,
       "images > filename: expected a plain file name inside the imageset, not \"..\""},
      {"a number for a file name", R"({"images" : [{ "filename" : 7, "idiom" : "universal" }]})",
       std::nullopt, "images > filename: expected a string, not a number"},
      {"unknown scale",
       R"({"images" : [{ "filename" : "bg.png", "idiom" : "universal", "scale" : "4x" }]})",
       std::nullopt, "images > \"bg.png\" > scale: expected one of \"1x\", \"2x\", \"3x\""},
      {"no images list", R"({"info" : {}})", std::nullopt, "expected a list \"images\""},
      {"malformed", R"({"images" : [})", std::nullopt, "1:14: is not valid JSON (syntax error)"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::shared_ptr<NSError> error;
    const auto choice = parseImageSetContents(test.json, test.appearance, &error);
    EXPECT_EQ(choice, test.choice);
    if (test.choice) {
      EXPECT_EQ(error, nullptr);
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
    }
  }
}

constexpr char kYellow[] =
    R"("alpha" : "1.000", "blue" : "0.188", "green" : "0.812", "red" : "0.996")";

TEST(AssetCatalogTest, ColoursComeFromTheirFoldersByExactName) {
  testing::TempDir dir;
  dir.writeFile("Assets.xcassets/sunflowerYellowThree.colorset/Contents.json",
                xcodeColorSet("srgb", kYellow));
  dir.writeFile("Assets.xcassets/Contents.json",
                R"({"info" : {"author" : "xcode", "version" : 1}})");
  AssetCatalog catalog(dir.path() / "Assets.xcassets");

  ::testing::internal::CaptureStderr();
  expectColor(catalog.colorNamed("sunflowerYellowThree"), "srgb", {0.996, 0.812, 0.188, 1.0});
  for (const char* absent :
       {"sunflowerYellowTwo", "SunflowerYellowThree", "sunflowerYellowThree ", "", ".", "..",
        "../Assets.xcassets/sunflowerYellowThree", "a/b", "sunflowerYellowThree.colorset"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(catalog.colorNamed(absent), std::nullopt);
  }
  EXPECT_EQ(catalog.colorNamed(std::string_view("sunflowerYellowThree\0x", 22)), std::nullopt);
  EXPECT_EQ(catalog.colorNamed(std::string(300, 'a')), std::nullopt);
  // A plainly absent asset is not a broken one: nothing to report.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(AssetCatalogTest, BrokenAssetIsReportedOnceWithItsFileAndCountsAsAbsent) {
  testing::TempDir dir;
  const auto root = dir.path() / "Assets.xcassets";
  const auto malformed = dir.writeFile("Assets.xcassets/broken.colorset/Contents.json",
                                       "{\n  \"colors\" : [\n    {,\n");
  dir.makeDirectory("Assets.xcassets/empty.colorset");
  dir.makeDirectory("Assets.xcassets/folder.colorset/Contents.json");
  dir.writeFile("Assets.xcassets/large.colorset/Contents.json",
                std::string(kAssetContentsMaxBytes + 1, ' '));
  dir.writeFile(
      "Assets.xcassets/nofile.imageset/Contents.json",
      R"({"images" : [{ "filename" : "gone@2x.png", "idiom" : "universal", "scale" : "2x" }]})");
  // An image set, and a set's picture, that are symbolic links to themselves.
  std::filesystem::create_symlink(root / "loop.imageset", root / "loop.imageset");
  dir.writeFile(
      "Assets.xcassets/looppicture.imageset/Contents.json",
      R"({"images" : [{ "filename" : "loop.png", "idiom" : "universal", "scale" : "2x" }]})");
  std::filesystem::create_symlink(root / "looppicture.imageset/loop.png",
                                  root / "looppicture.imageset/loop.png");
  AssetCatalog catalog(root);

  const struct {
    const char* name;
    bool image;
    std::string file;
    const char* problem;
  } kCases[] = {
      {"loop", true, (root / "loop.imageset").string(),
       ": cannot be read: Too many levels of symbolic links"},
      {"looppicture", true, (root / "looppicture.imageset/Contents.json").string(),
       ": expected the name of a regular file in the imageset, not \"loop.png\""},
      {"broken", false, malformed.string(), ":3:6: is not valid JSON (syntax error)"},
      {"empty", false, (root / "empty.colorset/Contents.json").string(), ": cannot be read: No such file or directory"},
      {"folder", false, (root / "folder.colorset/Contents.json").string(), ": cannot be read: it is a directory, not a regular file"},
      {"large", false, (root / "large.colorset/Contents.json").string(),
       ": cannot be read: it is larger than 1048576 bytes"},
      {"nofile", true, (root / "nofile.imageset/Contents.json").string(),
       ": expected the name of a regular file in the imageset, not \"gone@2x.png\""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    ::testing::internal::CaptureStderr();
    const bool found = test.image ? catalog.imageNamed(test.name).has_value()
                                  : catalog.colorNamed(test.name).has_value();
    EXPECT_FALSE(found);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(report, StartsWith("Asset catalogue: " + test.file + test.problem));
    EXPECT_THAT(report, EndsWith("; the asset counts as absent\n"));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);

    // The outcome is kept: a second lookup neither reads nor reports again.
    ::testing::internal::CaptureStderr();
    const bool foundAgain = test.image ? catalog.imageNamed(test.name).has_value()
                                       : catalog.colorNamed(test.name).has_value();
    EXPECT_FALSE(foundAgain);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(AssetCatalogTest, PicturesComeWithTheirFileScaleAndPixelSize) {
  testing::TempDir dir;
  // A PNG signature and IHDR chunk for 750 x 600 pixels; the renderer reads the rest.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\xee\0\0\x02\x58\x08\x06\0\0\0",
                        29);
  dir.writeFile("Assets.xcassets/bg_man_pt.imageset/Contents.json", R"({
  "images" : [
    { "filename" : "bg_man_pt.png", "idiom" : "universal", "scale" : "1x" },
    { "filename" : "bg_man_pt@2x.png", "idiom" : "universal", "scale" : "2x" },
    { "idiom" : "universal", "scale" : "3x" }
  ],
  "info" : { "author" : "xcode", "version" : 1 }
})");
  dir.writeFile("Assets.xcassets/bg_man_pt.imageset/bg_man_pt.png", png);
  const auto chosen = dir.writeFile("Assets.xcassets/bg_man_pt.imageset/bg_man_pt@2x.png", png);
  dir.writeFile("Assets.xcassets/photo.imageset/Contents.json",
                R"({"images" : [{ "filename" : "photo.jpg", "idiom" : "universal" }]})");
  dir.writeFile("Assets.xcassets/photo.imageset/photo.jpg", "\xFF\xD8\xFF\xE0 not read");
  AssetCatalog catalog(dir.path() / "Assets.xcassets");

  const auto image = catalog.imageNamed("bg_man_pt");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->name, "bg_man_pt");
  EXPECT_EQ(image->file, chosen);
  EXPECT_EQ(image->scale, 2.0);
  EXPECT_EQ(image->pixelWidth, 750u);
  EXPECT_EQ(image->pixelHeight, 600u);

  const auto photo = catalog.imageNamed("photo");
  ASSERT_TRUE(photo.has_value());
  EXPECT_EQ(photo->file.filename(), "photo.jpg");
  EXPECT_EQ(photo->pixelWidth, 0u);  // Only PNG headers are read.

  EXPECT_EQ(catalog.imageNamed("bg_woman_pt"), std::nullopt);
  EXPECT_EQ(catalog.colorNamed("bg_man_pt"), std::nullopt);  // A picture is not a colour.
}

TEST(AssetCatalogTest, TheBundlesOwnColourParses) {
  AssetCatalog catalog(std::filesystem::path(NE_SOURCE_DIR) /
                       "bundles/ExpandedViewExtension/Assets.xcassets");
  const auto color = catalog.colorNamed("sunflowerYellowThree");
  ASSERT_TRUE(color.has_value());
  EXPECT_EQ(color->colorSpace, "srgb");
  EXPECT_EQ(color->rgba[3], 1.0);
}

TEST(AssetCatalogTest, MainCatalogueIsAHostSetting) {
  EXPECT_EQ(mainBundleAssetCatalog(), nullptr);
  auto catalog = std::make_shared<AssetCatalog>("/nonexistent/Assets.xcassets");
  {
    const ScopedProcessContext environment;
    setAssetCatalog(*environment, catalog);
    EXPECT_EQ(mainBundleAssetCatalog(), catalog);
    EXPECT_EQ(catalog->colorNamed("sunflowerYellowThree"), std::nullopt);
    setAssetCatalog(*environment, nullptr);
    EXPECT_EQ(mainBundleAssetCatalog(), nullptr);
    setAssetCatalog(*environment, catalog);
  }
  // The catalogue went with the environment that held it.
  EXPECT_EQ(mainBundleAssetCatalog(), nullptr);
}

}  // namespace
}  // namespace platform
