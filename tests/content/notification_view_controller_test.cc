#include "content/notification_view_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_resources.h"
#include "platform/usernotifications/un_notification_content.h"
#include "platform/usernotifications/un_notification_request.h"

namespace {

using platform::NSLineBreakByTruncatingTail;
using platform::UIImageView;
using platform::UILabel;
using ::testing::ElementsAre;

const std::string kSep = "\x20\xE2\x80\xA2\x20";  // space, U+2022, space
const std::set<std::string> kAllOutlets = {"backgroundImage", "titleLabel", "contentLabel"};

constexpr std::string_view kColorSet = R"({"colors": [{"color": {"color-space": "srgb",
  "components": {"alpha": "1.000", "blue": "0.188", "green": "0.812", "red": "0.996"}},
  "idiom": "universal"}], "info": {"author": "xcode", "version": 1}})";

// The bundle's own storyboard, with only the outlets in `connected` connected.
std::string interfaceFile(const std::set<std::string>& connected) {
  std::ifstream input(NE_SOURCE_DIR
                      "/bundles/ExpandedViewExtension/Base.lproj/MainInterface.storyboard");
  std::string kept;
  for (std::string line; std::getline(input, line);) {
    const std::size_t property = line.find("<outlet property=\"");
    if (property != std::string::npos) {
      const std::size_t start = property + 18;
      if (connected.count(line.substr(start, line.find('"', start) - start)) == 0) continue;
    }
    kept += line + "\n";
  }
  EXPECT_NE(kept.find("</document>"), std::string::npos) << "the bundle's storyboard is missing";
  return kept;
}

// A notification as the host delivers it: the title and the payload as user info.
std::shared_ptr<platform::UNNotification> notification(std::optional<std::string> title,
                                                       std::string_view userInfo) {
  auto content = std::make_shared<platform::UNMutableNotificationContent>();
  content->setTitle(std::move(title));
  content->setUserInfo(
      std::make_shared<const boost::json::object>(boost::json::parse(userInfo).as_object()));
  return std::make_shared<platform::UNNotification>(
      platform::UNNotificationRequest::requestWithIdentifier("A1", content));
}

class NotificationViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fault tests run the test again in a new process, which has to rebuild this.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    useCatalogue(/*withColor=*/true);
  }

  // A new asset catalogue with both pictures, and the colour unless `withColor` is false.
  void useCatalogue(bool withColor) {
    const std::string root = "Assets" + std::to_string(++catalogues_) + ".xcassets/";
    for (const char* name : {"bg_woman_pt", "bg_man_pt"}) {
      const std::string folder = root + name + ".imageset/";
      dir_.writeFile(folder + "Contents.json",
                     std::string(R"({"images": [{"filename": ")") + name +
                         R"(@2x.png", "idiom": "universal", "scale": "2x"}]})");
      dir_.writeFile(folder + name + "@2x.png",
                     std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\xee\0\0\x02\x58", 24));
    }
    if (withColor) dir_.writeFile(root + "sunflowerYellowThree.colorset/Contents.json", kColorSet);
    platform::setAssetCatalog(platform::ProcessContext::current(),
                              std::make_shared<platform::AssetCatalog>(dir_.path() / root));
  }

  // The controller as the host makes it: from the interface file, its view loaded, which
  // connects the outlets in `connected`.
  std::shared_ptr<NotificationViewController> makeController(
      const std::set<std::string>& connected = kAllOutlets) {
    std::shared_ptr<platform::NSError> error;
    auto file = platform::parseStoryboard(interfaceFile(connected), "MainInterface.storyboard",
                                          &error);
    EXPECT_TRUE(file.has_value()) << (error ? error->localizedDescription() : "");
    if (!file) return nullptr;
    auto controller = std::make_shared<NotificationViewController>();
    platform::NSCoder coder(std::make_shared<const platform::UIInterfaceFile>(*file), nullptr);
    EXPECT_EQ(controller->initWithCoder(coder), controller);
    controller->loadViewIfNeeded();
    return controller;
  }

  // The catalogue and the faces of each test go with its environment.
  platform::ScopedProcessContext environment_;
  platform::testing::TempDir dir_;
  int catalogues_ = 0;
};

// The body "A • B" as two items and one separator, in their styles.
void expectBody(const UILabel& label, const std::vector<std::string>& items) {
  std::string expected;
  for (std::size_t i = 0; i < items.size(); ++i) expected += (i > 0 ? kSep : "") + items[i];
  ASSERT_NE(label.attributedText(), nullptr);
  EXPECT_EQ(label.attributedText()->string(), expected);
  EXPECT_EQ(label.text(), expected);
  EXPECT_EQ(label.lineBreakMode(), NSLineBreakByTruncatingTail);
}

TEST_F(NotificationViewControllerTest, OutletsAreOfferedInDeclaredOrder) {
  NotificationViewController controller;
  std::vector<std::string> names;
  std::vector<std::string> classes;
  std::vector<platform::UIOutletHolding> holdings;
  for (const auto& outlet : controller.outlets()) {
    names.emplace_back(outlet.name);
    classes.emplace_back(outlet.viewClass);
    holdings.push_back(outlet.holding);
  }
  EXPECT_THAT(names, ElementsAre("backgroundImage", "titleLabel", "contentLabel"));
  EXPECT_THAT(classes, ElementsAre("UIImageView", "UILabel", "UILabel"));
  EXPECT_THAT(holdings, ElementsAre(platform::UIOutletHolding::kWeak,
                                    platform::UIOutletHolding::kWeak,
                                    platform::UIOutletHolding::kStrong));
}

TEST_F(NotificationViewControllerTest, LoadingTheInterfaceConnectsTheThreeOutlets) {
  auto controller = makeController();
  ASSERT_NE(controller, nullptr);
  auto root = controller->view();
  ASSERT_EQ(root->subviews().size(), 3u);
  EXPECT_EQ(controller->backgroundImage(), root->subviews()[0]);
  EXPECT_EQ(controller->titleLabel(), root->subviews()[1]);
  EXPECT_EQ(controller->contentLabel(), root->subviews()[2]);
}

TEST_F(NotificationViewControllerTest, ImageIdentifierChoosesThePicture) {
  const struct {
    std::string identifier;
    const char* picture;
  } kCases[] = {
      {"Female", "bg_woman_pt"},
      {"female", "bg_man_pt"},
      {"FEMALE", "bg_man_pt"},
      {" Female", "bg_man_pt"},
      {"Female ", "bg_man_pt"},
      {"", "bg_man_pt"},
      {"Male", "bg_man_pt"},
      {"Femal", "bg_man_pt"},
      {std::string("Female\0", 7), "bg_man_pt"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.identifier);
    auto controller = makeController();
    boost::json::object payload;
    payload["imageIdentifier"] = test.identifier;
    controller->didReceiveNotification(notification("Hello", boost::json::serialize(payload)));
    auto background = controller->backgroundImage();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(background->image(), nullptr);
    EXPECT_EQ(background->image()->assetName(), test.picture);
  }
}

TEST_F(NotificationViewControllerTest, PictureMissingFromTheCatalogueLeavesNoPicture) {
  auto controller = makeController();
  controller->didReceiveNotification(notification("Hello", R"({"imageIdentifier": "Female"})"));
  ASSERT_NE(controller->backgroundImage()->image(), nullptr);
  platform::setAssetCatalog(platform::ProcessContext::current(), nullptr);
  controller->didReceiveNotification(notification("Hello", R"({"imageIdentifier": "Female"})"));
  EXPECT_EQ(controller->backgroundImage()->image(), nullptr);
}

TEST_F(NotificationViewControllerTest, ImageIdentifierThatIsNoStringLeavesThePicture) {
  const char* kPayloads[] = {
      R"({})",
      R"({"imageIdentifier": 7})",
      R"({"imageIdentifier": null})",
      R"({"imageIdentifier": true})",
      R"({"imageIdentifier": ["Female"]})",
      R"({"imageIdentifier": {"name": "Female"}})",
      R"({"ImageIdentifier": "Female"})",
  };
  for (const char* payload : kPayloads) {
    SCOPED_TRACE(payload);
    // Without an image view connected: not needed, so no fault.
    auto unconnected = makeController({"titleLabel", "contentLabel"});
    unconnected->didReceiveNotification(notification("Hello", payload));
    EXPECT_EQ(unconnected->titleLabel()->text(), "Hello");
    EXPECT_EQ(unconnected->view()->subviews()[0]->className(), "UIImageView");
    EXPECT_EQ(std::dynamic_pointer_cast<UIImageView>(unconnected->view()->subviews()[0])->image(),
              nullptr);

    // With one: the earlier picture stays.
    auto connected = makeController();
    connected->didReceiveNotification(notification("Hello", R"({"imageIdentifier": "Female"})"));
    connected->didReceiveNotification(notification("Again", payload));
    ASSERT_NE(connected->backgroundImage()->image(), nullptr);
    EXPECT_EQ(connected->backgroundImage()->image()->assetName(), "bg_woman_pt");
  }
}

TEST_F(NotificationViewControllerTest, BodyListFillsTheContentLabel) {
  const struct {
    const char* payload;
    std::vector<std::string> items;
  } kCases[] = {
      {R"({"extendedNotificationData": []})", {}},
      {R"({"extendedNotificationData": ["Only"]})", {"Only"}},
      {R"({"extendedNotificationData": ["A", "B", "C"]})", {"A", "B", "C"}},
      {R"({"extendedNotificationData": ["A", "", "B"]})", {"A", "", "B"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    auto controller = makeController();
    controller->didReceiveNotification(notification("Hello", test.payload));
    expectBody(*controller->contentLabel(), test.items);
  }
}

TEST_F(NotificationViewControllerTest, EmptyListGivesEmptyStyledTextAndTailTruncation) {
  auto controller = makeController();
  auto label = controller->contentLabel();
  label->setText("from the interface");
  controller->didReceiveNotification(notification("Hello", R"({"extendedNotificationData": []})"));
  ASSERT_NE(label->attributedText(), nullptr);
  EXPECT_EQ(label->attributedText()->string(), "");
  EXPECT_TRUE(label->attributedText()->attributeRuns().empty());
  EXPECT_EQ(label->text(), "");
  EXPECT_EQ(label->lineBreakMode(), NSLineBreakByTruncatingTail);
}

TEST_F(NotificationViewControllerTest, BodyThatIsNoListOfStringsLeavesTheLabelAsItWas) {
  const char* kPayloads[] = {
      R"({})",
      R"({"extendedNotificationData": null})",
      R"({"extendedNotificationData": "A single string"})",
      R"({"extendedNotificationData": ["A", 2, "B"]})",
      R"({"extendedNotificationData": [["A"]]})",
      R"({"extendedNotificationData": [null]})",
      R"({"extendedNotificationData": {"0": "A"}})",
      R"({"extendedNotificationData": 3})",
  };
  for (const char* payload : kPayloads) {
    SCOPED_TRACE(payload);
    auto controller = makeController();
    auto label = controller->contentLabel();
    label->setText("as it was");
    label->setLineBreakMode(platform::NSLineBreakByClipping);
    controller->didReceiveNotification(notification("Hello", payload));
    EXPECT_EQ(label->text(), "as it was");
    EXPECT_EQ(label->attributedText(), nullptr);
    EXPECT_EQ(label->lineBreakMode(), platform::NSLineBreakByClipping);
    // The title is set all the same.
    EXPECT_EQ(controller->titleLabel()->text(), "Hello");
  }
}

TEST_F(NotificationViewControllerTest, EarlierBodyStaysWhenTheNextPayloadHasNone) {
  auto controller = makeController();
  controller->didReceiveNotification(
      notification("First", R"({"extendedNotificationData": ["A", "B"]})"));
  controller->didReceiveNotification(
      notification("Second", R"({"extendedNotificationData": ["A", 2]})"));
  expectBody(*controller->contentLabel(), {"A", "B"});
}

TEST_F(NotificationViewControllerTest, BodyWithoutContentLabelIsDropped) {
  auto controller = makeController({"backgroundImage", "titleLabel"});
  EXPECT_EQ(controller->contentLabel(), nullptr);
  controller->didReceiveNotification(
      notification("Hello", R"({"imageIdentifier": "Female", "extendedNotificationData": ["A"]})"));
  EXPECT_EQ(controller->titleLabel()->text(), "Hello");
  EXPECT_EQ(controller->backgroundImage()->image()->assetName(), "bg_woman_pt");
  // The unconnected label in the tree is not touched.
  auto treeLabel = std::dynamic_pointer_cast<UILabel>(controller->view()->subviews()[2]);
  EXPECT_EQ(treeLabel->text(), "");
  EXPECT_EQ(treeLabel->attributedText(), nullptr);
  EXPECT_EQ(treeLabel->lineBreakMode(), platform::NSLineBreakByWordWrapping);
}

TEST_F(NotificationViewControllerTest, TitleAndFaceAreSetOnEveryCall) {
  const struct {
    std::optional<std::string> title;
    const char* expected;
  } kCases[] = {
      {"Your autumn picks", "Your autumn picks"},
      {std::nullopt, ""},
      {"", ""},
      {"Line\nbreak \u2022 bullet", "Line\nbreak \u2022 bullet"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.expected);
    auto controller = makeController();
    controller->didReceiveNotification(notification(test.title, "{}"));
    auto title = controller->titleLabel();
    EXPECT_EQ(title->text(), test.expected);
    EXPECT_EQ(title->attributedText(), nullptr);
    EXPECT_EQ(title->font()->fontName(), "AppleSDGothicNeo-Medium");
    EXPECT_EQ(title->font()->pointSize(), 22.0);
    EXPECT_FALSE(title->font()->isSystemFont());
  }
}

TEST_F(NotificationViewControllerTest, AbsentRequestContentOrUserInfoReadsAsEmpty) {
  auto controller = makeController();
  auto content = std::make_shared<platform::UNMutableNotificationContent>();  // no user info
  controller->didReceiveNotification(std::make_shared<platform::UNNotification>(
      platform::UNNotificationRequest::requestWithIdentifier("A1", content)));
  EXPECT_EQ(controller->titleLabel()->text(), "");
  controller->titleLabel()->setText("x");
  controller->didReceiveNotification(std::make_shared<platform::UNNotification>(
      platform::UNNotificationRequest::requestWithIdentifier("A2", nullptr)));
  EXPECT_EQ(controller->titleLabel()->text(), "");
  controller->titleLabel()->setText("x");
  controller->didReceiveNotification(std::make_shared<platform::UNNotification>(nullptr));
  EXPECT_EQ(controller->titleLabel()->text(), "");
}

TEST_F(NotificationViewControllerTest, LaterCallWithNeitherKeyChangesOnlyTheTitle) {
  auto controller = makeController();
  controller->didReceiveNotification(notification(
      "First", R"({"imageIdentifier": "Female", "extendedNotificationData": ["A", "B"]})"));
  auto title = controller->titleLabel();
  title->setFont(platform::UIFont::systemFontOfSize(9.0));
  controller->didReceiveNotification(
      notification("Second", R"({"aps": {"category": "expanded"}})"));
  EXPECT_EQ(title->text(), "Second");
  EXPECT_EQ(title->font()->fontName(), "AppleSDGothicNeo-Medium");
  EXPECT_EQ(controller->backgroundImage()->image()->assetName(), "bg_woman_pt");
  expectBody(*controller->contentLabel(), {"A", "B"});
}

TEST_F(NotificationViewControllerTest, WeakOutletsReadAbsentOnceTheirViewsAreGone) {
  auto controller = makeController();
  std::weak_ptr<UIImageView> image = controller->backgroundImage();
  std::weak_ptr<UILabel> title = controller->titleLabel();
  std::weak_ptr<UILabel> content = controller->contentLabel();
  controller->setView(nullptr);  // the tree goes with its root
  EXPECT_TRUE(image.expired());
  EXPECT_TRUE(title.expired());
  EXPECT_EQ(controller->backgroundImage(), nullptr);
  EXPECT_EQ(controller->titleLabel(), nullptr);
  // The strong outlet keeps its label, out of any tree now.
  ASSERT_FALSE(content.expired());
  ASSERT_NE(controller->contentLabel(), nullptr);
  EXPECT_EQ(controller->contentLabel()->superview(), nullptr);
  EXPECT_EQ(controller->contentLabel()->text(), "");
}

TEST_F(NotificationViewControllerTest, OutletViewTakenOutOfTheTreeGoesUnlessHeldStrongly) {
  auto controller = makeController();
  controller->titleLabel()->removeFromSuperview();
  controller->backgroundImage()->removeFromSuperview();
  controller->contentLabel()->removeFromSuperview();
  EXPECT_EQ(controller->titleLabel(), nullptr);
  EXPECT_EQ(controller->backgroundImage(), nullptr);
  EXPECT_NE(controller->contentLabel(), nullptr);
  EXPECT_TRUE(controller->view()->subviews().empty());
}

TEST_F(NotificationViewControllerTest, ReplacingTheContentLabelLetsGoOfTheOldOne) {
  auto controller = std::make_shared<NotificationViewController>();
  auto first = std::make_shared<UILabel>();
  std::weak_ptr<UILabel> watch = first;
  controller->setContentLabel(std::move(first));
  EXPECT_FALSE(watch.expired());
  auto second = std::make_shared<UILabel>();
  controller->setContentLabel(second);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(controller->contentLabel(), second);
  controller->setContentLabel(nullptr);
  EXPECT_EQ(controller->contentLabel(), nullptr);
}

TEST_F(NotificationViewControllerTest, SettersTakeOnlyViewsOfTheOutletsClass) {
  auto controller = std::make_shared<NotificationViewController>();
  auto label = std::make_shared<UILabel>();
  auto image = std::make_shared<UIImageView>();
  EXPECT_FALSE(controller->setValueForOutlet("backgroundImage", label));
  EXPECT_FALSE(controller->setValueForOutlet("titleLabel", image));
  EXPECT_FALSE(controller->setValueForOutlet("view", label));
  EXPECT_EQ(controller->backgroundImage(), nullptr);
  EXPECT_EQ(controller->titleLabel(), nullptr);
  EXPECT_TRUE(controller->setValueForOutlet("backgroundImage", image));
  EXPECT_TRUE(controller->setValueForOutlet("titleLabel", label));
  EXPECT_TRUE(controller->setValueForOutlet("contentLabel", label));
  EXPECT_EQ(controller->backgroundImage(), image);
  EXPECT_EQ(controller->titleLabel(), label);
  EXPECT_EQ(controller->contentLabel(), label);
  EXPECT_TRUE(controller->setValueForOutlet("titleLabel", nullptr));
  EXPECT_EQ(controller->titleLabel(), nullptr);
}

TEST_F(NotificationViewControllerTest, InitialisersSetTheOutletsAbsentAndYieldTheBase) {
  auto controller = std::make_shared<NotificationViewController>();
  auto label = std::make_shared<UILabel>();
  auto image = std::make_shared<UIImageView>();
  auto fill = [&] {
    controller->setBackgroundImage(image);
    controller->setTitleLabel(label);
    controller->setContentLabel(label);
  };
  auto expectEmpty = [&] {
    EXPECT_EQ(controller->backgroundImage(), nullptr);
    EXPECT_EQ(controller->titleLabel(), nullptr);
    EXPECT_EQ(controller->contentLabel(), nullptr);
  };

  fill();
  auto bundle = std::make_shared<platform::NSBundle>(dir_.path());
  EXPECT_EQ(controller->initWithNibName("MainInterface", bundle), controller);
  expectEmpty();
  EXPECT_EQ(controller->nibName(), "MainInterface");
  EXPECT_EQ(controller->nibBundle(), bundle);

  fill();
  EXPECT_EQ(controller->initWithNibName(std::nullopt, nullptr), controller);
  expectEmpty();

  // A coder that decodes no controller: the base yields null, and so does the subclass.
  fill();
  platform::NSCoder empty(nullptr, nullptr);
  EXPECT_EQ(controller->initWithCoder(empty), nullptr);
  expectEmpty();
}

TEST_F(NotificationViewControllerTest, ControllerMadeFromANibNameLoadsThatFile) {
  dir_.writeFile("bundle/MainInterface.storyboard", interfaceFile(kAllOutlets));
  auto controller = std::make_shared<NotificationViewController>();
  ASSERT_EQ(controller->initWithNibName(
                "MainInterface", std::make_shared<platform::NSBundle>(dir_.path() / "bundle")),
            controller);
  EXPECT_FALSE(controller->isViewLoaded());
  controller->loadViewIfNeeded();
  EXPECT_NE(controller->titleLabel(), nullptr);
  EXPECT_NE(controller->backgroundImage(), nullptr);
  EXPECT_NE(controller->contentLabel(), nullptr);
}

// Resources that are missing but not needed by the payload: no stop.
TEST_F(NotificationViewControllerTest, ResourcesAreNotNeededWhereTheyAreNotUsed) {
  const struct {
    const char* name;
    std::set<std::string> connected;
    bool withColor;
    std::vector<std::string> unavailableFaces;
    const char* payload;
  } kCases[] = {
      {"no image view, no picture key", {"titleLabel", "contentLabel"}, true, {}, R"({})"},
      {"no image view, a number", {"titleLabel"}, true, {}, R"({"imageIdentifier": 1})"},
      {"no colour, no list", kAllOutlets, false, {}, R"({"imageIdentifier": "Female"})"},
      {"no colour, a string not a list",
       kAllOutlets,
       false,
       {},
       R"({"extendedNotificationData": "A"})"},
      {"no colour, a number in the list",
       kAllOutlets,
       false,
       {},
       R"({"extendedNotificationData": ["A", 1]})"},
      {"no item face, no list", kAllOutlets, true, {"AppleSDGothicNeo-Regular"}, R"({})"},
      {"no item face, not a list",
       kAllOutlets,
       true,
       {"AppleSDGothicNeo-Regular"},
       R"({"extendedNotificationData": {"A": 1}})"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    useCatalogue(test.withColor);
    platform::setUnavailableFaces(platform::ProcessContext::current(), test.unavailableFaces);
    auto controller = makeController(test.connected);
    controller->didReceiveNotification(notification("Still here", test.payload));
    EXPECT_EQ(controller->titleLabel()->text(), "Still here");
  }
}

using NotificationViewControllerDeathTest = NotificationViewControllerTest;

TEST_F(NotificationViewControllerDeathTest, MissingTitleLabelStopsEveryCall) {
  const char* kPayloads[] = {
      R"({})",
      R"({"imageIdentifier": "Female", "extendedNotificationData": ["A"]})",
  };
  for (const char* payload : kPayloads) {
    SCOPED_TRACE(payload);
    EXPECT_DEATH(
        {
          auto controller = makeController({"backgroundImage", "contentLabel"});
          controller->didReceiveNotification(notification("Hello", payload));
        },
        "Fatal configuration fault: the outlet titleLabel is not connected");
  }
}

TEST_F(NotificationViewControllerDeathTest, TitleLabelIsCheckedBeforeTheTitleFace) {
  EXPECT_DEATH(
      {
        platform::setUnavailableFaces(platform::ProcessContext::current(),
                                      {"AppleSDGothicNeo-Medium"});
        auto controller = makeController({});
        controller->didReceiveNotification(notification("Hello", "{}"));
      },
      "titleLabel is not connected");
}

TEST_F(NotificationViewControllerDeathTest, MissingTitleFaceStopsEveryCall) {
  auto controller = makeController();
  EXPECT_DEATH(
      {
        platform::setUnavailableFaces(platform::ProcessContext::current(),
                                      {"AppleSDGothicNeo-Medium"});
        controller->didReceiveNotification(notification("Hello", "{}"));
      },
      "Fatal configuration fault: the face \"AppleSDGothicNeo-Medium\" is not available at 22 "
      "points");
}

TEST_F(NotificationViewControllerDeathTest, MissingImageViewStopsOnlyForAStringIdentifier) {
  for (const char* identifier : {"Female", "Male", ""}) {
    SCOPED_TRACE(identifier);
    boost::json::object payload;
    payload["imageIdentifier"] = identifier;
    const std::string text = boost::json::serialize(payload);
    EXPECT_DEATH(
        {
          auto controller = makeController({"titleLabel", "contentLabel"});
          controller->didReceiveNotification(notification("Hello", text));
        },
        "Fatal configuration fault: the outlet backgroundImage is not connected");
  }
}

TEST_F(NotificationViewControllerDeathTest, ImageViewIsCheckedBeforeTheBody) {
  useCatalogue(/*withColor=*/false);
  EXPECT_DEATH(
      {
        auto controller = makeController({"titleLabel", "contentLabel"});
        controller->didReceiveNotification(notification(
            "Hello", R"({"imageIdentifier": "Female", "extendedNotificationData": ["A"]})"));
      },
      "backgroundImage is not connected");
}

TEST_F(NotificationViewControllerDeathTest, MissingColourStopsOnlyWithAList) {
  const struct {
    const char* name;
    std::set<std::string> connected;
    const char* payload;
  } kCases[] = {
      {"empty list", kAllOutlets, R"({"extendedNotificationData": []})"},
      {"list of strings", kAllOutlets, R"({"extendedNotificationData": ["A", "B"]})"},
      {"content label not connected",
       {"backgroundImage", "titleLabel"},
       R"({"extendedNotificationData": ["A"]})"},
  };
  useCatalogue(/*withColor=*/false);
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_DEATH(
        {
          auto controller = makeController(test.connected);
          controller->didReceiveNotification(notification("Hello", test.payload));
        },
        "Fatal configuration fault: .*sunflowerYellowThree");
  }
}

TEST_F(NotificationViewControllerDeathTest, MissingItemFaceStopsOnlyWithAList) {
  const struct {
    const char* name;
    std::set<std::string> connected;
    const char* payload;
  } kCases[] = {
      {"empty list", kAllOutlets, R"({"extendedNotificationData": []})"},
      {"content label not connected",
       {"backgroundImage", "titleLabel"},
       R"({"extendedNotificationData": ["A"]})"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    EXPECT_DEATH(
        {
          platform::setUnavailableFaces(platform::ProcessContext::current(),
                                        {"AppleSDGothicNeo-Regular"});
          auto controller = makeController(test.connected);
          controller->didReceiveNotification(notification("Hello", test.payload));
        },
        "Fatal configuration fault: .*AppleSDGothicNeo-Regular");
  }
}

}  // namespace
