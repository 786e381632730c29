#include "platform/uikit/ui_view_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"

namespace platform {
namespace {

using ::testing::ElementsAre;

// A controller that records each outlet setter call, with outlets declared in an order
// other than the file's.
class RecordingController : public UIViewController {
 public:
  std::span<const UIOutlet> outlets() const override {
    static constexpr UIOutlet kOutlets[] = {
        {"third", "UILabel"}, {"first", "UIView"}, {"second", "UIImageView"}};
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

constexpr std::string_view kFile = R"({"viewController": "RecordingController",
  "view": {"frame": [0, 0, 320, 200], "subviews": [
    {"outlet": "first", "frame": [0, 0, 10, 10]},
    {"class": "UIImageView", "outlet": "second"},
    {"class": "UILabel", "text": "not connected"},
    {"class": "UILabel", "outlet": "third", "text": "connected"}]}})";

std::shared_ptr<const UIInterfaceFile> file(std::string_view json) {
  std::shared_ptr<NSError> error;
  auto parsed = parseInterfaceFile(json, "Interface.json", &error);
  EXPECT_TRUE(parsed.has_value()) << (error ? error->localizedDescription() : "");
  return parsed ? std::make_shared<const UIInterfaceFile>(*parsed) : nullptr;
}

class UIViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override { NSBundle::setMainBundle(nullptr); }
  testing::TempDir dir_;
};

TEST_F(UIViewControllerTest, ViewIsMadeOnTheFirstAskAndOutletsAreSetInTheClassesOrder) {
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
              ElementsAre("third=UILabel", "first=UIView", "second=UIImageView"));
  ASSERT_EQ(root->subviews().size(), 4u);
  EXPECT_EQ(controller->held[0].lock(), root->subviews()[3]);
  EXPECT_EQ(controller->held[1].lock(), root->subviews()[0]);
  EXPECT_EQ(controller->held[2].lock(), root->subviews()[1]);

  ASSERT_EQ(controller->outletConnections().size(), 3u);
  EXPECT_EQ(controller->outletConnections()[0].outlet, "third");
  EXPECT_EQ(controller->outletConnections()[0].view.lock(), root->subviews()[3]);

  // Asking again makes nothing new.
  EXPECT_EQ(controller->view(), root);
  EXPECT_EQ(controller->calls.size(), 3u);
}

TEST_F(UIViewControllerTest, OnlyConnectedOutletsAreSet) {
  auto controller = std::make_shared<RecordingController>();
  NSCoder coder(file(R"({"view": {"subviews": [{"class": "UILabel", "outlet": "third"}]}})"),
                nullptr);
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
  NSCoder coder(file(R"({"view": {}})"), bundle);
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
  dir_.writeFile("own/Screen.json", kFile);
  dir_.writeFile("main/Screen.json",
                 R"({"view": {"subviews": [{"class": "UILabel", "outlet": "third"}]}})");
  auto own = std::make_shared<RecordingController>();
  ASSERT_EQ(own->initWithNibName("Screen", std::make_shared<NSBundle>(dir_.path() / "own")), own);
  own->loadViewIfNeeded();
  EXPECT_EQ(own->calls.size(), 3u);

  NSBundle::setMainBundle(std::make_shared<NSBundle>(dir_.path() / "main"));
  auto fromMain = std::make_shared<RecordingController>();
  ASSERT_EQ(fromMain->initWithNibName("Screen", nullptr), fromMain);
  fromMain->loadViewIfNeeded();
  EXPECT_THAT(fromMain->calls, ElementsAre("third=UILabel"));
}

using UIViewControllerDeathTest = UIViewControllerTest;

TEST_F(UIViewControllerDeathTest, InterfaceThatDoesNotFitTheClassStopsTheProcess) {
  const struct {
    const char* json;
    const char* message;
  } kCases[] = {
      {R"({"view": {"subviews": [{"outlet": "fourth"}]}})",
       "Fatal configuration fault: Interface.json: view > subviews\\[0\\] > outlet: \"fourth\" "
       "is not an outlet of the view controller"},
      {R"({"viewController": "RecordingController",
          "view": {"subviews": [{"class": "UIImageView", "outlet": "third"}]}})",
       "the outlet \"third\" of RecordingController holds a UILabel, not a UIImageView"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.json);
    auto controller = std::make_shared<RecordingController>();
    NSCoder coder(file(test.json), nullptr);
    ASSERT_NE(controller->initWithCoder(coder), nullptr);
    EXPECT_DEATH(controller->loadViewIfNeeded(), test.message);
  }
}

TEST_F(UIViewControllerDeathTest, NamedInterfaceFileThatCannotBeLoadedStopsTheProcess) {
  dir_.writeFile("Broken.json", "{");
  const struct {
    const char* name;
    bool withBundle;
    const char* message;
  } kCases[] = {
      {"Missing", true,
       "cannot load the interface file \"Missing\" from .*: there is no Missing.json"},
      {"Broken", true, "cannot load the interface file: .*Broken.json:1:2: not JSON"},
      {"../Broken", true, "there is no \\.\\./Broken.json"},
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
