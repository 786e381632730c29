#include "platform/uikit/ui_color.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

class UIColorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.writeFile("Assets.xcassets/sunflowerYellowThree.colorset/Contents.json", R"({
  "colors" : [ { "color" : { "color-space" : "display-p3", "components" : {
    "alpha" : "1.000", "blue" : "0x30", "green" : "0xCF", "red" : "0xFE" } },
    "idiom" : "universal" } ],
  "info" : { "author" : "xcode", "version" : 1 }
})");
    setAssetCatalog(ProcessContext::current(),
                    std::make_shared<AssetCatalog>(dir_.path() / "Assets.xcassets"));
  }
  ScopedProcessContext environment_;
  testing::TempDir dir_;
};

TEST_F(UIColorTest, NamedColourCarriesItsNameSpaceAndComponents) {
  const auto color = UIColor::colorNamed("sunflowerYellowThree");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->name(), "sunflowerYellowThree");
  EXPECT_EQ(color->colorSpace(), "display-p3");
  EXPECT_EQ(color->rgba(), (std::array<double, 4>{254.0 / 255, 207.0 / 255, 48.0 / 255, 1.0}));
}

TEST_F(UIColorTest, EachLookupGivesANewEqualObject) {
  const auto first = UIColor::colorNamed("sunflowerYellowThree");
  const auto second = UIColor::colorNamed("sunflowerYellowThree");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_TRUE(first->isEqual(*second));
}

TEST_F(UIColorTest, AbsentNamesGiveNull) {
  for (const char* name : {"sunflowerYellowtwo", "SUNFLOWERYELLOWTHREE", "", "bg_man_pt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UIColor::colorNamed(name), nullptr);
  }
  setAssetCatalog(ProcessContext::current(),
                  nullptr);  // A process without a catalogue has no colours.
  EXPECT_EQ(UIColor::colorNamed("sunflowerYellowThree"), nullptr);
}

TEST_F(UIColorTest, ColourWithComponents) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const struct {
    std::array<double, 4> given;
    const char* space;
    std::array<double, 4> rgba;
  } kCases[] = {
      {{1.0, 0.5, 0.0, 1.0}, "srgb", {1.0, 0.5, 0.0, 1.0}},
      {{1.2, -0.1, 0.0, 1.0}, "extended-srgb", {1.2, -0.1, 0.0, 1.0}},
      {{kNaN, 0.5, 0.5, 1.0}, "srgb", {0.0, 0.5, 0.5, 1.0}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.space);
    const auto color =
        UIColor::colorWithRed(test.given[0], test.given[1], test.given[2], test.given[3]);
    EXPECT_EQ(color->name(), std::nullopt);
    EXPECT_EQ(color->colorSpace(), test.space);
    EXPECT_EQ(color->rgba(), test.rgba);
  }
}

TEST_F(UIColorTest, EqualityComparesNameSpaceAndComponents) {
  const UIColor base("yellow", "srgb", {1.0, 0.8, 0.2, 1.0});
  const struct {
    const char* name;
    UIColor other;
    bool equal;
  } kCases[] = {
      {"same", {"yellow", "srgb", {1.0, 0.8, 0.2, 1.0}}, true},
      {"other name", {"gold", "srgb", {1.0, 0.8, 0.2, 1.0}}, false},
      {"no name", {std::nullopt, "srgb", {1.0, 0.8, 0.2, 1.0}}, false},
      {"other space", {"yellow", "display-p3", {1.0, 0.8, 0.2, 1.0}}, false},
      {"other alpha", {"yellow", "srgb", {1.0, 0.8, 0.2, 0.9}}, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(base.isEqual(test.other), test.equal);
  }
}

TEST_F(UIColorTest, SystemColoursFollowTheAppearanceAndCarryTheirName) {
  const struct {
    const char* name;
    std::shared_ptr<UIColor> (*make)();
    UIAppearance appearance;
    std::array<double, 4> rgba;
  } kCases[] = {
      {"labelColor", &UIColor::labelColor, {false, false}, {0.0, 0.0, 0.0, 1.0}},
      {"labelColor", &UIColor::labelColor, {true, false}, {1.0, 1.0, 1.0, 1.0}},
      {"systemBackgroundColor", &UIColor::systemBackgroundColor, {true, false},
       {0.0, 0.0, 0.0, 1.0}},
      {"systemRedColor", &UIColor::systemRedColor, {false, true},
       {215.0 / 255, 0.0, 21.0 / 255, 1.0}},
      {"separatorColor", &UIColor::separatorColor, {true, true},
       {84.0 / 255, 84.0 / 255, 88.0 / 255, 0.68}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.name) + (test.appearance.dark ? " dark" : " light"));
    setAppearance(*environment_, test.appearance);
    const auto made = test.make();
    const auto named = UIColor::systemColorNamed(test.name);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(made->isEqual(*named));
    EXPECT_EQ(made->name(), test.name);
    EXPECT_EQ(made->colorSpace(), "srgb");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(made->rgba()[i], test.rgba[i], 1e-12);
  }
  EXPECT_EQ(UIColor::systemColorNamed("sunflowerYellowThree"), nullptr);
  EXPECT_EQ(UIColor::systemColorNamed("label"), nullptr);
}

TEST_F(UIColorTest, AColourSetReferringToASystemColourKeepsTheAssetName) {
  dir_.writeFile("Assets.xcassets/hairline.colorset/Contents.json", R"({
  "colors" : [ { "color" : { "platform" : "ios", "reference" : "opaqueSeparatorColor" },
    "idiom" : "universal" } ],
  "info" : { "author" : "xcode", "version" : 1 }
})");
  const auto color = UIColor::colorNamed("hairline");
  ASSERT_NE(color, nullptr);
  EXPECT_EQ(color->name(), "hairline");
  EXPECT_EQ(color->colorSpace(), "srgb");
  EXPECT_EQ(color->rgba(), (std::array<double, 4>{198.0 / 255, 198.0 / 255, 200.0 / 255, 1.0}));
}

}  // namespace
}  // namespace platform
