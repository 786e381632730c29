// The content driver run in this process on a bundle of the test's own, for what the
// driver itself looks up before any extension code runs. The end-to-end tests run the
// real program.

#include "platform/host/content/content_extension_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/foundation/process_context.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The storyboard is looked for in the bundle's folder, then in the development region's
// and in Base.lproj, each through the operating system: a folder that cannot be looked at
// is one without the storyboard, and the bundle is broken, not the extension.
TEST(ContentExtensionDriverTest, TheStoryboardsFoldersAreLookedAtThroughTheOperatingSystem) {
  testing::TempDir dir;
  dir.writeFile("Base.lproj/MainInterface.storyboard", "<document/>");
  NSExtensionBundle bundle;
  bundle.bundleDirectory = dir.path();
  bundle.infoPlistPath = dir.path() / "Info.plist";
  bundle.developmentRegion = "en";
  bundle.mainStoryboard = "MainInterface";
  const std::string missing =
      "there is no MainInterface.storyboard at " + (dir.path() / "MainInterface.storyboard").string() +
      ", " + (dir.path() / "en.lproj/MainInterface.storyboard").string() + ", " +
      (dir.path() / "Base.lproj/MainInterface.storyboard").string();

  const struct {
    const char* disk;
    std::size_t failFrom;  // the file check that fails from then on; 0: none
    bool found;
  } kCases[] = {
      {.disk = "good", .failFrom = 0, .found = true},
      {.disk = "failing at Base.lproj", .failFrom = 3, .found = false},
      {.disk = "failing from the first look", .failFrom = 1, .found = false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.disk);
    auto* failing = test.failFrom == 0
                        ? nullptr
                        : new testing::FailingOperatingSystem(
                              EACCES, test.failFrom,
                              testing::FailingOperatingSystem::Operation::kFileCheck);
    const ScopedProcessContext context{std::unique_ptr<OperatingSystem>(failing)};
    ContentExtensionDriver driver;
    ::testing::internal::CaptureStderr();
    const int status = driver.run(bundle, {});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    if (test.found) {
      EXPECT_THAT(said, Not(HasSubstr("there is no MainInterface.storyboard")));
    } else {
      EXPECT_THAT(said, HasSubstr(missing));
      EXPECT_EQ(failing->fileChecks(), 3u) << "each place is looked at once";
    }
  }
}

}  // namespace
}  // namespace platform
