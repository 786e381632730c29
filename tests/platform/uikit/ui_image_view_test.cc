#include "platform/uikit/ui_image_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace platform {
namespace {

TEST(UIImageViewTest, ShowsOnePictureOrNone) {
  UIImageView view(CGRectMake(0, 0, 375, 300));
  EXPECT_EQ(view.className(), "UIImageView");
  EXPECT_EQ(view.image(), nullptr);
  auto picture = std::make_shared<UIImage>("bg_man_pt", "/b/bg_man_pt@2x.png", 2.0, 750, 600);
  view.setImage(picture);
  EXPECT_EQ(view.image(), picture);
  view.setImage(nullptr);
  EXPECT_EQ(view.image(), nullptr);
  EXPECT_EQ(view.frame(), CGRectMake(0, 0, 375, 300));
}

TEST(UIImageViewTest, InitWithImageTakesThePicturesSizeInPoints) {
  auto picture = std::make_shared<UIImage>("bg_man_pt", "/b/bg_man_pt@2x.png", 2.0, 750, 600);
  UIImageView view(picture);
  EXPECT_EQ(view.image(), picture);
  EXPECT_EQ(view.frame(), CGRectMake(0, 0, 375, 300));
  UIImageView empty(std::shared_ptr<const UIImage>{});
  EXPECT_EQ(empty.frame(), CGRectZero);
}

}  // namespace
}  // namespace platform
