#include "platform/uikit/ui_view_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/process_context.h"
#include "platform/testing/storyboard_text.h"
#include "platform/testing/temp_dir.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

// A controller that records each outlet setter call, with outlets declared in an order
// other than the file's, which is the one that counts.
class RecordingController : public UIViewController {
 public:
  std::span<const UIOutlet> outlets() const override {
    static constexpr UIOutlet kOutlets[] = {
        {"third", "UILabel", UIOutletHolding::kStrong},
        {"first", "UIView", UIOutletHolding::kWeak},
        {"second", "UIImageView", UIOutletHolding::kWeak}};
    return kOutlets;
  }
  bool setValueForOutlet(std::string_view name, const std::shared_ptr<UIView>& view) override {
    if (name == "second" && !std::dynamic_pointer_cast<UIImageView>(view)) return false;
    calls.push_back(std::string(name) + "=" + std::string(view ? view->className() : "null"));
    held.push_back(view);
    return true;
  }
  std::vector<std::string> calls;
  std::vector<std::weak_ptr<UIView>> held;
};

const std::string kFile = testing::storyboardDocument(
    R"(<view key="view" id="root"><rect key="frame" x="0" y="0" width="320" height="200"/>
<subviews>
<view id="v-first"><rect key="frame" x="0" y="0" width="10" height="10"/></view>
<imageView id="v-second"/>
<label text="not connected" id="v-unconnected"/>
<label text="connected" id="v-third"/>
</subviews></view>)",
    R"(<outlet property="first" destination="v-first" id="o-1"/>
<outlet property="third" destination="v-third" id="o-2"/>
<outlet property="second" destination="v-second" id="o-3"/>)",
    "", R"(customClass="RecordingController")");

// A root view with one label, connected to "third".
const std::string kOneLabel = testing::storyboardDocument(
    R"(<view key="view" id="root"><subviews><label id="v-third"/></subviews></view>)",
    R"(<outlet property="third" destination="v-third" id="o-1"/>)");

std::shared_ptr<const UIInterfaceFile> file(std::string_view xml) {
  std::shared_ptr<NSError> error;
  auto parsed = parseStoryboard(xml, "Interface.storyboard", &error);
  EXPECT_TRUE(parsed.has_value()) << (error ? error->localizedDescription() : "");
  return parsed ? std::make_shared<const UIInterfaceFile>(*parsed) : nullptr;
}

class UIViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ScopedProcessContext environment_;
  testing::TempDir dir_;
};

TEST_F(UIViewControllerTest, ViewIsMadeOnTheFirstAskAndOutletsAreSetInTheDocumentsOrder) {
  auto controller = std::make_shared<RecordingController>();
  NSCoder coder(file(kFile), nullptr);
  ASSERT_EQ(controller->initWithCoder(coder), controller);
  EXPECT_FALSE(controller->isViewLoaded());
  EXPECT_TRUE(controller->calls.empty());

  auto root = controller->view();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(controller->isViewLoaded());
  EXPECT_EQ(root->frame(), CGRectMake(0, 0, 320, 200));
  EXPECT_THAT(controller->calls,
              ElementsAre("first=UIView", "third=UILabel", "second=UIImageView"));
  ASSERT_EQ(root->subviews().size(), 4u);
  EXPECT_EQ(controller->held[0].lock(), root->subviews()[0]);
  EXPECT_EQ(controller->held[1].lock(), root->subviews()[3]);
  EXPECT_EQ(controller->held[2].lock(), root->subviews()[1]);

  ASSERT_EQ(controller->outletConnections().size(), 3u);
  EXPECT_EQ(controller->outletConnections()[1].outlet, "third");
  EXPECT_EQ(controller->outletConnections()[1].view.lock(), root->subviews()[3]);

  // Asking again makes nothing new.
  EXPECT_EQ(controller->view(), root);
  EXPECT_EQ(controller->calls.size(), 3u);
}

TEST_F(UIViewControllerTest, OnlyConnectedOutletsAreSet) {
  auto controller = std::make_shared<RecordingController>();
  NSCoder coder(file(kOneLabel), nullptr);
  ASSERT_NE(controller->initWithCoder(coder), nullptr);
  controller->loadViewIfNeeded();
  EXPECT_THAT(controller->calls, ElementsAre("third=UILabel"));
}

TEST_F(UIViewControllerTest, ControllerOwnsItsTreeAndTheRecordOfConnectionsDoesNot) {
  auto controller = std::make_shared<RecordingController>();
  NSCoder coder(file(kFile), nullptr);
  ASSERT_NE(controller->initWithCoder(coder), nullptr);
  std::weak_ptr<UIView> root = controller->view();
  EXPECT_FALSE(root.expired());
  controller->setView(nullptr);
  EXPECT_TRUE(root.expired());
  for (const auto& connection : controller->outletConnections()) {
    EXPECT_TRUE(connection.view.expired()) << connection.outlet;
  }
  // Asked again, the view is made afresh and the outlets connected again.
  EXPECT_NE(controller->view(), nullptr);
  EXPECT_EQ(controller->calls.size(), 6u);
}

TEST_F(UIViewControllerTest, CoderWithoutAFileDecodesNoController) {
  auto controller = std::make_shared<RecordingController>();
  NSCoder coder(nullptr, nullptr);
  EXPECT_EQ(controller->initWithCoder(coder), nullptr);
}

TEST_F(UIViewControllerTest, CoderGivesTheBundle) {
  auto controller = std::make_shared<UIViewController>();
  auto bundle = std::make_shared<NSBundle>(dir_.path());
  NSCoder coder(file(testing::storyboardDocument(R"(<view key="view" id="root"/>)")), bundle);
  ASSERT_EQ(controller->initWithCoder(coder), controller);
  EXPECT_EQ(controller->nibBundle(), bundle);
  EXPECT_EQ(controller->nibName(), std::nullopt);
}

TEST_F(UIViewControllerTest, NoNibNameGivesAnEmptyView) {
  auto controller = std::make_shared<RecordingController>();
  ASSERT_EQ(controller->initWithNibName(std::nullopt, nullptr), controller);
  auto root = controller->view();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->className(), "UIView");
  EXPECT_TRUE(root->subviews().empty());
  EXPECT_TRUE(controller->calls.empty());
  EXPECT_TRUE(controller->outletConnections().empty());
}

TEST_F(UIViewControllerTest, NibNameIsLookedUpInTheBundleOrElseTheMainBundle) {
  dir_.writeFile("own/Screen.storyboard", kFile);
  dir_.writeFile("main/Screen.storyboard", kOneLabel);
  auto own = std::make_shared<RecordingController>();
  ASSERT_EQ(own->initWithNibName("Screen", std::make_shared<NSBundle>(dir_.path() / "own")), own);
  own->loadViewIfNeeded();
  EXPECT_EQ(own->calls.size(), 3u);

  ProcessContext::current().setMainBundle(std::make_shared<NSBundle>(dir_.path() / "main"));
  auto fromMain = std::make_shared<RecordingController>();
  ASSERT_EQ(fromMain->initWithNibName("Screen", nullptr), fromMain);
  fromMain->loadViewIfNeeded();
  EXPECT_THAT(fromMain->calls, ElementsAre("third=UILabel"));
}

using UIViewControllerDeathTest = UIViewControllerTest;

TEST_F(UIViewControllerDeathTest, InterfaceThatDoesNotFitTheClassStopsTheProcess) {
  const struct {
    std::string xml;
    const char* message;
  } kCases[] = {
      {testing::storyboardDocument(R"(<view key="view" id="root"/>)",
                                   R"(<outlet property="fourth" destination="root" id="o-1"/>)"),
       "Fatal configuration fault: Interface.storyboard:6: <outlet property=\"fourth\" "
       "destination=\"root\">: expected an outlet property of NotificationViewController"},
      {testing::storyboardDocument(
           R"(<view key="view" id="root"><subviews><imageView id="i-1"/></subviews></view>)",
           R"(<outlet property="third" destination="i-1" id="o-1"/>)", "",
           R"(customClass="RecordingController")"),
       "expected a UILabel, as the outlet holds, not the UIImageView of line 5"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.xml);
    auto controller = std::make_shared<RecordingController>();
    NSCoder coder(file(test.xml), nullptr);
    ASSERT_NE(controller->initWithCoder(coder), nullptr);
    EXPECT_DEATH(controller->loadViewIfNeeded(), test.message);
  }
}

TEST_F(UIViewControllerDeathTest, NamedInterfaceFileThatCannotBeLoadedStopsTheProcess) {
  dir_.writeFile("Broken.storyboard", "<document");
  const struct {
    const char* name;
    bool withBundle;
    const char* message;
  } kCases[] = {
      {"Missing", true,
       "cannot load the interface file \"Missing\" from .*: there is no Missing.storyboard"},
      {"Broken", true,
       "cannot load the interface file: .*Broken.storyboard:1:10: is not valid XML"},
      {"../Broken", true, "there is no \\.\\./Broken.storyboard"},
      {"Broken", false, "cannot load the interface file \"Broken\": there is no bundle"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    auto controller = std::make_shared<UIViewController>();
    ASSERT_NE(controller->initWithNibName(
                  test.name, test.withBundle ? std::make_shared<NSBundle>(dir_.path()) : nullptr),
              nullptr);
    EXPECT_DEATH(controller->loadViewIfNeeded(), test.message);
  }
}

}  // namespace
}  // namespace platform
