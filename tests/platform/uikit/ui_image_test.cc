#include "platform/uikit/ui_image.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog.h"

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
    setMainBundleAssetCatalog(std::make_shared<AssetCatalog>(dir_.path() / "Assets.xcassets"));
  }
  void TearDown() override { setMainBundleAssetCatalog(nullptr); }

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
  setMainBundleAssetCatalog(nullptr);
  EXPECT_EQ(UIImage::imageNamed("bg_man_pt"), nullptr);
}

}  // namespace
}  // namespace platform
