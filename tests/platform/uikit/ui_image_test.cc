#include "platform/uikit/ui_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ui_appearance.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

class UIImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"bg_woman_pt", "bg_man_pt"}) {
      const std::string folder = std::string("Assets.xcassets/") + name + ".imageset/";
      dir_.writeFile(folder + "Contents.json",
                     std::string(R"({"images" : [{ "filename" : ")") + name +
                         R"(@2x.png", "idiom" : "universal", "scale" : "2x" }],
                     "info" : { "author" : "xcode", "version" : 1 }})");
      dir_.writeFile(folder + name + "@2x.png",
                     std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\xee\0\0\x02\x58", 24));
    }
    setAssetCatalog(ProcessContext::current(),
                    std::make_shared<AssetCatalog>(dir_.path() / "Assets.xcassets"));
  }
  ScopedProcessContext environment_;
  testing::TempDir dir_;
};

TEST_F(UIImageTest, ImageRemembersItsAssetNameAndFile) {
  for (const char* name : {"bg_woman_pt", "bg_man_pt"}) {
    SCOPED_TRACE(name);
    const auto image = UIImage::imageNamed(name);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->assetName(), name);
    EXPECT_EQ(image->filePath(), dir_.path() / "Assets.xcassets" /
                                     (std::string(name) + ".imageset") /
                                     (std::string(name) + "@2x.png"));
    EXPECT_EQ(image->scale(), 2.0);
    EXPECT_EQ(image->pixelWidth(), 750u);
    EXPECT_EQ(image->pixelHeight(), 600u);
  }
}

TEST_F(UIImageTest, AbsentPictureGivesNull) {
  for (const char* name : {"bg_child_pt", "BG_MAN_PT", "", "bg_man_pt.imageset"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(UIImage::imageNamed(name), nullptr);
  }
  setAssetCatalog(ProcessContext::current(), nullptr);
  EXPECT_EQ(UIImage::imageNamed("bg_man_pt"), nullptr);
}

TEST_F(UIImageTest, TheSetsPropertiesDecideHowTheImageIsDrawn) {
  dir_.writeFile("Assets.xcassets/icon.imageset/Contents.json", R"({
    "images" : [{ "filename" : "icon.svg", "idiom" : "universal" }],
    "properties" : { "template-rendering-intent" : "template",
                     "preserves-vector-representation" : true }})");
  dir_.writeFile("Assets.xcassets/icon.imageset/icon.svg", "<svg/>");
  const auto icon = UIImage::imageNamed("icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->renderingMode(), UIImageRenderingModeAutomatic);
  EXPECT_TRUE(icon->isTemplateByIntent());
  EXPECT_TRUE(icon->preservesVectorRepresentation());
  const auto plain = UIImage::imageNamed("bg_man_pt");
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->preservesVectorRepresentation());

  const struct {
    const std::shared_ptr<UIImage>& image;
    UIImageRenderingMode mode;
    bool drawsAsTemplate;
  } kCases[] = {
      {icon, UIImageRenderingModeAutomatic, true},
      {icon, UIImageRenderingModeAlwaysOriginal, false},
      {icon, UIImageRenderingModeAlwaysTemplate, true},
      {plain, UIImageRenderingModeAutomatic, false},
      {plain, UIImageRenderingModeAlwaysTemplate, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.image->assetName() + " " + std::to_string(c.mode));
    const auto image = c.image->imageWithRenderingMode(c.mode);
    EXPECT_EQ(image->renderingMode(), c.mode);
    EXPECT_EQ(image->drawsAsTemplate(), c.drawsAsTemplate);
    EXPECT_EQ(image->filePath(), c.image->filePath());
    EXPECT_EQ(image->preservesVectorRepresentation(), c.image->preservesVectorRepresentation());
  }
}

TEST_F(UIImageTest, TheImageIsTheOneForTheCurrentAppearance) {
  dir_.writeFile("Assets.xcassets/sky.imageset/Contents.json", R"({"images" : [
    { "filename" : "day.png", "idiom" : "universal" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "night.png", "idiom" : "universal" }]})");
  dir_.writeFile("Assets.xcassets/sky.imageset/day.png", "not read here");
  dir_.writeFile("Assets.xcassets/sky.imageset/night.png", "not read here");
  // Each appearance twice: what the catalogue keeps is kept per appearance.
  for (const bool dark : {false, true, false, true}) {
    SCOPED_TRACE(dark);
    setAppearance(*environment_, {.dark = dark});
    const auto sky = UIImage::imageNamed("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->filePath().filename(), dark ? "night.png" : "day.png");
  }
}

}  // namespace
}  // namespace platform
