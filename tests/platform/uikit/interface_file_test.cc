#include "platform/uikit/interface_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kExample = R"({
  "viewController": "NotificationViewController",
  "view": {"frame": [0, 0, 375, 300], "subviews": [
    {"class": "UIImageView", "outlet": "backgroundImage", "frame": [0, 0, 375, 300]},
    {"class": "UILabel", "outlet": "titleLabel", "frame": [16, 16, 343, 30],
     "text": "Title", "textColor": "#FFFFFF"},
    {"class": "UILabel", "outlet": "contentLabel", "frame": [16, 56, 343, 228],
     "text": "", "numberOfLines": 0, "lineBreakMode": 0}
  ]}
})";

constexpr UIOutlet kOutlets[] = {{"backgroundImage", "UIImageView"},
                                 {"titleLabel", "UILabel"},
                                 {"contentLabel", "UILabel"},
                                 {"anyView", "UIView"}};

UIInterfaceFile parsed(std::string_view json) {
  std::shared_ptr<NSError> error;
  auto file = parseInterfaceFile(json, "MainInterface.json", &error);
  EXPECT_TRUE(file.has_value()) << (error ? error->localizedDescription() : "");
  return file.value_or(UIInterfaceFile{});
}

// A view nested `depth` levels deep (the root is level 1).
std::string nested(std::size_t depth) {
  std::string json = R"({"view": )";
  for (std::size_t i = 1; i < depth; ++i) json += R"({"subviews": [)";
  json += "{}";
  for (std::size_t i = 1; i < depth; ++i) json += "]}";
  return json + "}";
}

TEST(InterfaceFileTest, ReadsTheBundlesExample) {
  UIInterfaceFile file = parsed(kExample);
  EXPECT_EQ(file.name, "MainInterface.json");
  EXPECT_EQ(file.viewController, "NotificationViewController");
  EXPECT_EQ(file.view.className, "UIView");
  EXPECT_EQ(file.view.frame, CGRectMake(0, 0, 375, 300));
  EXPECT_EQ(file.view.outlet, std::nullopt);
  ASSERT_EQ(file.view.subviews.size(), 3u);
  const UIInterfaceView& image = file.view.subviews[0];
  EXPECT_EQ(image.className, "UIImageView");
  EXPECT_EQ(image.outlet, "backgroundImage");
  EXPECT_EQ(image.where, "view > subviews[0]");
  const UIInterfaceView& title = file.view.subviews[1];
  EXPECT_EQ(title.text, "Title");
  EXPECT_EQ(title.textColor, (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(title.frame, CGRectMake(16, 16, 343, 30));
  const UIInterfaceView& content = file.view.subviews[2];
  EXPECT_EQ(content.text, "");
  EXPECT_EQ(content.numberOfLines, 0);
  EXPECT_EQ(content.lineBreakMode, NSLineBreakByWordWrapping);
}

TEST(InterfaceFileTest, ReadsEveryKeyItKnowsAndIgnoresOthers) {
  UIInterfaceFile file = parsed(R"({"view": {"backgroundColor": "#ff800040", "hidden": true,
    "contentMode": "scaleAspectFill", "comment": "ignored", "futureKey": [1, 2],
    "subviews": [
      {"class": "UILabel", "font": {"name": "AppleSDGothicNeo-Medium", "size": 22.0},
       "textAlignment": 1, "lineBreakMode": 4.0, "numberOfLines": 3, "text": null},
      {"class": "UILabel", "font": {"system": true, "size": 12}},
      {"class": "UIImageView", "image": "bg_man_pt", "frame": [-5, 2.5, 0, 1e3]}]}})");
  EXPECT_EQ(file.viewController, std::nullopt);
  EXPECT_EQ(file.view.frame, CGRectZero);
  ASSERT_TRUE(file.view.backgroundColor.has_value());
  EXPECT_DOUBLE_EQ((*file.view.backgroundColor)[0], 1.0);
  EXPECT_DOUBLE_EQ((*file.view.backgroundColor)[1], 128.0 / 255.0);
  EXPECT_DOUBLE_EQ((*file.view.backgroundColor)[2], 0.0);
  EXPECT_DOUBLE_EQ((*file.view.backgroundColor)[3], 64.0 / 255.0);
  EXPECT_TRUE(file.view.hidden);
  EXPECT_EQ(file.view.contentMode, UIViewContentModeScaleAspectFill);
  ASSERT_EQ(file.view.subviews.size(), 3u);
  const UIInterfaceView& first = file.view.subviews[0];
  EXPECT_EQ(first.font, (UIInterfaceFont{"AppleSDGothicNeo-Medium", 22.0}));
  EXPECT_EQ(first.textAlignment, NSTextAlignmentCenter);
  EXPECT_EQ(first.lineBreakMode, NSLineBreakByTruncatingTail);
  EXPECT_EQ(first.numberOfLines, 3);
  EXPECT_EQ(first.text, std::nullopt);
  EXPECT_EQ(file.view.subviews[1].font, (UIInterfaceFont{std::nullopt, 12.0}));
  EXPECT_EQ(file.view.subviews[2].image, "bg_man_pt");
  EXPECT_EQ(file.view.subviews[2].frame, CGRectMake(-5, 2.5, 0, 1000));
}

TEST(InterfaceFileTest, FaultsAreReportedWithTheirPlace) {
  const struct {
    std::string json;
    std::string message;
  } kCases[] = {
      {"", "MainInterface.json:1:1: not JSON"},
      {"{\n  \"view\": {,}}", "MainInterface.json:2:12: not JSON"},
      {R"({"view": {}} trailing)", "MainInterface.json:1:14: not JSON"},
      {"[]", "MainInterface.json: the file holds an array, not an object"},
      {R"({"viewController": "X"})", "MainInterface.json: \"view\" is missing"},
      {R"({"view": null})", "\"view\" is missing"},
      {R"({"view": 3})", "view: needs a view object, not a number"},
      {R"({"viewController": 7, "view": {}})", "viewController: needs a string, not a number"},
      {R"({"viewController": "", "view": {}})", "viewController: is empty"},
      {R"({"view": {"class": "UIButton"}})",
       "view > class: \"UIButton\" is not a view class (UIView, UILabel or UIImageView)"},
      {R"({"view": {"class": "uilabel"}})", "is not a view class"},
      {R"({"view": {"frame": [0, 0, 375]}})",
       "view > frame: needs a list of 4 numbers [x, y, width, height]"},
      {R"({"view": {"frame": "0 0 375 300"}})", "view > frame: needs a list of 4 numbers"},
      {R"({"view": {"frame": [0, 0, -1, 300]}})", "view > frame: width needs a number from 0"},
      {R"({"view": {"frame": [0, 0, 375, 1e400]}})",
       "view > frame: height needs a number from 0 to 100000"},
      {R"({"view": {"frame": [1e6, 0, 375, 300]}})", "view > frame: x needs a number"},
      {R"({"view": {"frame": [0, "0", 375, 300]}})", "view > frame: y needs a number"},
      {R"({"view": {"subviews": {}}})", "view > subviews: needs a list of views, not an object"},
      {R"({"view": {"subviews": [{}, 5]}})",
       "view > subviews[1]: needs a view object, not a number"},
      {R"({"view": {"subviews": [{"class": "UILabel", "textColor": "#FFF"}]}})",
       "view > subviews[0] > textColor: needs a colour \"#RRGGBB\" or \"#RRGGBBAA\""},
      {R"({"view": {"subviews": [{"class": "UILabel", "textColor": "#GGGGGG"}]}})",
       "textColor: needs a colour"},
      {R"({"view": {"backgroundColor": 16777215}})",
       "view > backgroundColor: needs a colour \"#RRGGBB\" or \"#RRGGBBAA\", not a number"},
      {R"({"view": {"text": "Title"}})", "view > text: is not a key of a UIView"},
      {R"({"view": {"class": "UIImageView", "numberOfLines": 2}})",
       "view > numberOfLines: is not a key of a UIImageView"},
      {R"({"view": {"class": "UILabel", "image": "bg_man_pt"}})",
       "view > image: is not a key of a UILabel"},
      {R"({"view": {"class": "UILabel", "text": 5}})", "view > text: needs a string, not a number"},
      {R"({"view": {"class": "UILabel", "numberOfLines": -1}})",
       "view > numberOfLines: needs a whole number from 0 to 100000"},
      {R"({"view": {"class": "UILabel", "numberOfLines": 1.5}})", "needs a whole number"},
      {R"({"view": {"class": "UILabel", "lineBreakMode": 6}})",
       "view > lineBreakMode: needs a whole number from 0 to 5"},
      {R"({"view": {"class": "UILabel", "lineBreakMode": "4"}})", "needs a whole number"},
      {R"({"view": {"class": "UILabel", "lineBreakMode": 18446744073709551615}})",
       "needs a whole number"},
      {R"({"view": {"class": "UILabel", "textAlignment": 5}})",
       "view > textAlignment: needs a whole number from 0 to 4"},
      {R"({"view": {"class": "UILabel", "font": "Helvetica"}})", "view > font: needs an object"},
      {R"({"view": {"class": "UILabel", "font": {"size": 12}}})",
       "view > font: needs either a face \"name\" or \"system\": true"},
      {R"({"view": {"class": "UILabel", "font": {"name": "A", "system": true, "size": 1}}})",
       "needs either a face"},
      {R"({"view": {"class": "UILabel", "font": {"name": "A"}}})",
       "view > font: \"size\" is missing"},
      {R"({"view": {"class": "UILabel", "font": {"name": "A", "size": 0}}})",
       "view > font > size: needs a number of points above 0, at most 1000"},
      {R"({"view": {"class": "UILabel", "font": {"system": "yes", "size": 3}}})",
       "view > font > system: needs true or false"},
      {R"({"view": {"hidden": 1}})", "view > hidden: needs true or false"},
      {R"({"view": {"contentMode": "fill"}})", "view > contentMode: needs a content mode name"},
      {R"({"view": {"contentMode": 2}})", "view > contentMode: needs a content mode name"},
      {R"({"view": {"outlet": ""}})", "view > outlet: is empty"},
      {R"({"view": {"outlet": ")" + std::string(256, 'x') + R"("}})",
       "view > outlet: is longer than 255 bytes"},
      {R"({"view": {"class": "UILabel", "text": ")" + std::string(64 * 1024 + 1, 'x') + R"("}})",
       "view > text: is longer than 65536 bytes"},
      {R"({"view": {"subviews": [{"outlet": "a"}, {"subviews": [{"outlet": "a"}]}]}})",
       "view > subviews[1] > subviews[0] > outlet: \"a\" connects a second view"},
      {std::string(R"({"view": {"class": "UILabel", "text": "\xff"}})"), "not JSON"},
      {nested(33), "views are nested deeper than 32 levels"},
      {nested(40), "nested deeper than 66 levels"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.json.substr(0, 200));
    std::shared_ptr<NSError> error;
    auto file = parseInterfaceFile(test.json, "MainInterface.json", &error);
    EXPECT_FALSE(file.has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), kInterfaceFileCorruptError);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
    EXPECT_THAT(error->localizedDescription(), ::testing::StartsWith("MainInterface.json"));
  }
}

TEST(InterfaceFileTest, DepthAndViewCountHaveTheirLimits) {
  EXPECT_EQ(parsed(nested(32)).view.subviews.size(), 1u);

  std::string many = R"({"view": {"subviews": [)";
  for (std::size_t i = 0; i + 1 < kInterfaceFileMaxViews; ++i) many += (i ? ",{}" : "{}");
  EXPECT_EQ(parsed(many + "]}}").view.subviews.size(), kInterfaceFileMaxViews - 1);
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(parseInterfaceFile(many + ",{}]}}", "f", &error).has_value());
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->localizedDescription(),
              HasSubstr("view > subviews[999]: the file holds more than 1000 views"));
}

TEST(InterfaceFileTest, ReadingNamesTheFileOnEveryFault) {
  testing::TempDir dir;
  dir.writeFile("good.json", kExample);
  dir.writeFile("bad.json", "{");
  dir.writeSparseFile("huge.json", "{", kInterfaceFileMaxBytes + 1);
  dir.makeDirectory("folder.json");
  std::shared_ptr<NSError> error;
  auto good = readInterfaceFile(dir.path() / "good.json", &error);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->name, (dir.path() / "good.json").string());

  const struct {
    const char* file;
    long code;
    const char* message;
  } kCases[] = {
      {"missing.json", kInterfaceFileReadError, "missing.json: there is no such file"},
      {"folder.json", kInterfaceFileReadError, "folder.json: is not a regular file"},
      {"huge.json", kInterfaceFileReadError, "huge.json: is larger than 1048576 bytes"},
      {"bad.json", kInterfaceFileCorruptError, "bad.json:1:2: not JSON"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.file);
    error.reset();
    EXPECT_FALSE(readInterfaceFile(dir.path() / test.file, &error).has_value());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), test.code);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
  }
}

TEST(InterfaceFileTest, OutletsAreCheckedAgainstTheClass) {
  const struct {
    const char* json;
    const char* message;  // empty: the file fits the class
  } kCases[] = {
      {R"({"view": {"subviews": [{"class": "UILabel", "outlet": "titleLabel"}]}})", ""},
      {R"({"view": {"outlet": "anyView", "subviews": [{"class": "UIImageView",
          "outlet": "backgroundImage"}]}})",
       ""},
      {R"({"view": {"subviews": [{"class": "UILabel", "outlet": "subtitleLabel"}]}})",
       "MainInterface.json: view > subviews[0] > outlet: \"subtitleLabel\" is not an outlet of "
       "NotificationViewController"},
      {R"({"view": {"subviews": [{"class": "UIImageView", "outlet": "titleLabel"}]}})",
       "view > subviews[0] > outlet: the outlet \"titleLabel\" of NotificationViewController "
       "holds a UILabel, not a UIImageView"},
      {R"({"view": {"subviews": [{"outlet": "contentLabel"}]}})", "holds a UILabel, not a UIView"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.json);
    std::shared_ptr<NSError> error;
    const bool fits = checkInterfaceFileOutlets(parsed(test.json), kOutlets,
                                                "NotificationViewController", &error);
    if (*test.message == '\0') {
      EXPECT_TRUE(fits);
      EXPECT_EQ(error, nullptr);
    } else {
      EXPECT_FALSE(fits);
      ASSERT_NE(error, nullptr);
      EXPECT_THAT(error->localizedDescription(), HasSubstr(test.message));
    }
  }
}

class InterfaceFileInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.writeFile("Assets.xcassets/bg_man_pt.imageset/Contents.json",
                   R"({"images": [{"filename": "m.png", "idiom": "universal", "scale": "2x"}]})");
    dir_.writeFile("Assets.xcassets/bg_man_pt.imageset/m.png", "not really a PNG");
    setMainBundleAssetCatalog(std::make_shared<AssetCatalog>(dir_.path() / "Assets.xcassets"));
  }
  void TearDown() override {
    setMainBundleAssetCatalog(nullptr);
    UIFontSetUnavailableFaces({});
  }
  testing::TempDir dir_;
};

TEST_F(InterfaceFileInstanceTest, MakesTheTreeThatTheFileDescribes) {
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(kExample));
  ASSERT_NE(instance.view, nullptr);
  EXPECT_EQ(instance.view->className(), "UIView");
  EXPECT_EQ(instance.view->frame(), CGRectMake(0, 0, 375, 300));
  ASSERT_EQ(instance.view->subviews().size(), 3u);
  ASSERT_EQ(instance.connections.size(), 3u);
  const char* kNames[] = {"backgroundImage", "titleLabel", "contentLabel"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(instance.connections[i].outlet, kNames[i]);
    EXPECT_EQ(instance.connections[i].view, instance.view->subviews()[i]);
    EXPECT_EQ(instance.view->subviews()[i]->superview(), instance.view);
  }
  auto title = std::dynamic_pointer_cast<UILabel>(instance.view->subviews()[1]);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Title");
  EXPECT_EQ(title->textColor()->rgba(), (std::array<double, 4>{1, 1, 1, 1}));
  EXPECT_EQ(title->frame(), CGRectMake(16, 16, 343, 30));
  EXPECT_EQ(title->numberOfLines(), 1);
  EXPECT_EQ(title->lineBreakMode(), NSLineBreakByTruncatingTail);  // the label's default
  auto content = std::dynamic_pointer_cast<UILabel>(instance.view->subviews()[2]);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->numberOfLines(), 0);
  EXPECT_EQ(content->lineBreakMode(), NSLineBreakByWordWrapping);
  EXPECT_NE(std::dynamic_pointer_cast<UIImageView>(instance.view->subviews()[0]), nullptr);

  // The root owns the tree: once the connections are dropped, only the root keeps it.
  std::weak_ptr<UIView> watch = instance.connections[1].view;
  title.reset();
  content.reset();
  instance.connections.clear();
  instance.view.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(InterfaceFileInstanceTest, AppliesLooksFontsAndPictures) {
  UIFontSetUnavailableFaces({"AppleSDGothicNeo-Medium"});
  UIInterfaceInstance instance = instantiateInterfaceFile(parsed(R"({"view": {
    "backgroundColor": "#000000", "hidden": true, "subviews": [
      {"class": "UILabel", "font": {"name": "AppleSDGothicNeo-Regular", "size": 16},
       "textAlignment": 2},
      {"class": "UILabel", "font": {"name": "AppleSDGothicNeo-Medium", "size": 22}},
      {"class": "UILabel", "font": {"system": true, "size": 11}},
      {"class": "UIImageView", "image": "bg_man_pt", "contentMode": "center"},
      {"class": "UIImageView", "image": "bg_woman_pt"}]}})"));
  const auto& views = instance.view->subviews();
  ASSERT_EQ(views.size(), 5u);
  EXPECT_TRUE(instance.view->isHidden());
  EXPECT_EQ(instance.view->backgroundColor()->rgba(), (std::array<double, 4>{0, 0, 0, 1}));
  auto regular = std::dynamic_pointer_cast<UILabel>(views[0]);
  EXPECT_TRUE(regular->font()->isEqual(*UIFont::fontWithName("AppleSDGothicNeo-Regular", 16)));
  EXPECT_EQ(regular->textAlignment(), NSTextAlignmentRight);
  // A face the device lacks: the system font at the size given.
  EXPECT_TRUE(
      std::dynamic_pointer_cast<UILabel>(views[1])->font()->isEqual(*UIFont::systemFontOfSize(22)));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<UILabel>(views[2])->font()->isEqual(*UIFont::systemFontOfSize(11)));
  auto man = std::dynamic_pointer_cast<UIImageView>(views[3]);
  ASSERT_NE(man->image(), nullptr);
  EXPECT_EQ(man->image()->assetName(), "bg_man_pt");
  EXPECT_EQ(man->contentMode(), UIViewContentModeCenter);
  EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(views[4])->image(), nullptr);
  EXPECT_TRUE(instance.connections.empty());
}

}  // namespace
}  // namespace platform
