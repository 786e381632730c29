// The one lookup of the principal class that both drivers make.

#include "platform/host/shared/principal_class.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace platform {
namespace {

using ::testing::HasSubstr;

// The two classes stay empty because the test reads back only the names in the table below.
class Service final : public NSObject {};
class Controller final : public NSObject {};

// The faults offer both of these names as suggestions in either order, so an entry added here may
// change the expected texts below.
constexpr NSExtensionClass kClasses[] = {
    {"NotificationService", &NSExtensionAlloc<Service>},
    {"NotificationViewController", &NSExtensionAlloc<Controller>},
};

TEST(PrincipalClassTest, TheBundleOrItsStoryboardNamesOneClassTheExtensionDefines) {
  // Each case sets either found or fault, and a null found sends it to the failure checks. The
  // fields a case leaves out keep their defaults, so an absent name stays nullopt rather than
  // becoming an empty string.
  const struct {
    const char* name = nullptr;
    std::optional<std::string> bundleNames = std::nullopt;
    bool storyboards = false;  // the extension point has storyboards
    std::optional<std::string> storyboardNames = std::nullopt;
    const char* found = nullptr;  // the class's name; null: the bundle is broken
    const char* fault = nullptr;  // what the fault says then
  } kCases[] = {
      {.name = "named by the bundle", .bundleNames = "NotificationService", .storyboards = false,
       .found = "NotificationService"},
      {.name = "named by the storyboard alone", .storyboards = true,
       .storyboardNames = "NotificationViewController", .found = "NotificationViewController"},
      {.name = "named by both, the same", .bundleNames = "NotificationViewController",
       .storyboards = true, .storyboardNames = "NotificationViewController",
       .found = "NotificationViewController"},
      {.name = "named by both, not the same", .bundleNames = "NotificationService",
       .storyboards = true, .storyboardNames = "NotificationViewController",
       .fault = "expected \"NotificationViewController\", the customClass of the initial view "
                "controller of MainInterface, not \"NotificationService\""},
      {.name = "named by neither, no storyboards", .storyboards = false,
       .fault = "expected a string, but the key is missing"},
      {.name = "named by neither", .storyboards = true,
       .fault = "expected a string where no storyboard names the initial view controller's "
                "customClass, but the key is missing"},
      // The classes the extension defines follow, the nearest to the name first.
      {.name = "a class the extension lacks", .bundleNames = "Elsewhere", .storyboards = false,
       .fault = "expected a class the extension defines, not \"Elsewhere\"; did you mean "
                "\"NotificationService\" or \"NotificationViewController\"?"},
      {.name = "a service misspelt", .bundleNames = "NotificationServce", .storyboards = false,
       .fault = "not \"NotificationServce\"; did you mean \"NotificationService\" or "
                "\"NotificationViewController\"?"},
      {.name = "a controller misspelt", .bundleNames = "NotificationViewControler",
       .storyboards = false,
       .fault = "not \"NotificationViewControler\"; did you mean \"NotificationViewController\" "
                "or \"NotificationService\"?"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    NSExtensionBundle bundle;
    bundle.infoPlistPath = "/bundle/Info.plist";
    bundle.principalClass = test.bundleNames;
    // The storyboard is built for every case, but its address is passed only where storyboards is
    // true. That keeps two situations apart: a null pointer, for an extension point without
    // storyboards, and a storyboard that names no customClass. With no bundle name either, the two
    // give different fault texts.
    const StoryboardClass storyboard{"MainInterface", test.storyboardNames};
    const HostResult<PrincipalClass> principal =
        principalClassOf(bundle, kClasses, test.storyboards ? &storyboard : nullptr);
    if (test.found != nullptr) {
      ASSERT_TRUE(principal) << principal.error().line();
      EXPECT_EQ(principal->name, test.found);
      ASSERT_NE(principal->cls, nullptr);
      // Comparing the entry's own name as well shows that cls points at the matching row of
      // kClasses, and not merely that the name was carried over from the bundle.
      EXPECT_EQ(principal->cls->name, test.found);
    } else {
      ASSERT_FALSE(principal);
      EXPECT_EQ(principal.error().exitStatus, kExitConfiguration);
      // The line has to name the file and the path of the key, whatever the cause. This part is
      // checked apart from the cause, so a case's fault may start in mid-sentence, as "not
      // \"NotificationServce\"; did you mean" does.
      EXPECT_THAT(principal.error().line(),
                  HasSubstr("/bundle/Info.plist: NSExtension > NSExtensionPrincipalClass: "));
      EXPECT_THAT(principal.error().line(), HasSubstr(test.fault));
    }
  }
}

}  // namespace
}  // namespace platform
