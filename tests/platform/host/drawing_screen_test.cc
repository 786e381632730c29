// The screens of a drawing program's run and the one loop that draws them: where each
// screen's picture and report go, and what a screen that fails does to the others.

#include "platform/host/drawing/drawing_screen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host/shared/host_error.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

// Flattens each screen to one line so that a whole run can be compared as a list of strings:
// device slug or "-", appearance, picture, report, message prefix in brackets, and a mark on the
// first. An empty report path leaves two spaces in a row, as in "b.png  [] first".
std::vector<std::string> described(const std::vector<DrawingScreen>& screens) {
  std::vector<std::string> out;
  for (const DrawingScreen& screen : screens) {
    out.push_back((screen.device ? std::string(screen.device->slug) : "-") + " " +
                  std::string(screen.appearanceName()) +
                  (screen.appearance.highContrast ? "+high" : "") + " " +
                  screen.pictureFile.string() + " " + screen.reportFile.string() + " [" +
                  screen.messagePrefix() + "]" + (screen.first ? " first" : ""));
  }
  return out;
}

TEST(DrawingScreenTest, TheOptionsNameTheScreensAndWhereEachOneGoes) {
  const struct {
    const char* name;
    DrawingOptions drawing;
    DrawingOutputs outputs;
    std::vector<std::string> screens;
  } kCases[] = {
      {.name = "one screen without a device",
       .drawing = {.device = "", .appearance = "dark", .contrast = "high"},
       .outputs = {.pictureFile = "b.png", .reportFile = "", .folder = "", .pictureName = "banner"},
       .screens = {"- dark+high b.png  [] first"}},
      {.name = "one screen, however it is spelt",
       .drawing = {.device = "iPhone 15", .appearance = "dark,dark", .contrast = "normal"},
       .outputs = {.pictureFile = "n.png", .reportFile = "n.json", .folder = "", .pictureName = "x"},
       .screens = {"iphone-15 dark n.png n.json [] first"}},
      {.name = "a folder of screens, device by device, each once",
       .drawing = {.device = "iphone-15,iphone-se-3,iphone-15", .appearance = "all",
                   .contrast = "normal"},
       .outputs = {.pictureFile = "", .reportFile = "", .folder = "out", .pictureName = "banner"},
       .screens = {"iphone-15 light out/iphone-15-light/banner.png "
                   "out/iphone-15-light/banner.json [iphone-15-light: ] first",
                   "iphone-15 dark out/iphone-15-dark/banner.png "
                   "out/iphone-15-dark/banner.json [iphone-15-dark: ]",
                   "iphone-se-3 light out/iphone-se-3-light/banner.png "
                   "out/iphone-se-3-light/banner.json [iphone-se-3-light: ]",
                   "iphone-se-3 dark out/iphone-se-3-dark/banner.png "
                   "out/iphone-se-3-dark/banner.json [iphone-se-3-dark: ]"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    // The comparison covers order as well as content. Devices are the outer loop and appearances
    // the inner one, and a repeated name adds no screen: "iphone-15,iphone-se-3,iphone-15" with
    // both appearances gives four screens, not six.
    EXPECT_EQ(described(drawingScreens(test.drawing, test.outputs)), test.screens);
  }
}

// A folder that cannot be made is that screen's failure, said by its name; the others are
// still drawn and the run's status is the first failure's. A broken bundle ends the run.
TEST(DrawingScreenTest, AFailedScreenIsReportedByItsFolderAndTheOthersAreStillDrawn) {
  // One directory serves all the cases below, so after the first case some screens' folders exist
  // already and drawing must accept them.
  testing::TempDir dir;
  // A plain file takes the path of the second screen's folder, so making that folder fails
  // whatever the callback returns.
  dir.writeFile("out/iphone-15-dark", "a file where the screen's folder goes");
  const std::vector<DrawingScreen> screens = drawingScreens(
      {.device = "iphone-15,iphone-se-3", .appearance = "all", .contrast = "normal"},
      {.pictureFile = "", .reportFile = "", .folder = dir.path() / "out", .pictureName = "p"});
  const struct {
    const char* name;
    // Counts calls of the callback, not places in the list. The blocked iphone-15-dark never
    // reaches the callback, so the calls are 0 for iphone-15-light, 1 for iphone-se-3-light and 2
    // for iphone-se-3-dark.
    int failingScreen;  // -1: none
    int failure;
    int status;
    std::vector<std::string> drawn;
  } kCases[] = {
      {.name = "each screen drawn", .failingScreen = -1, .failure = 0,
       .status = kExitCannotCreate,
       .drawn = {"iphone-15-light", "iphone-se-3-light", "iphone-se-3-dark"}},
      {.name = "a later failure does not hide the first", .failingScreen = 2,
       .failure = kExitDataError, .status = kExitCannotCreate,
       .drawn = {"iphone-15-light", "iphone-se-3-light", "iphone-se-3-dark"}},
      {.name = "a broken bundle ends the run", .failingScreen = 0,
       .failure = kExitConfiguration, .status = kExitConfiguration,
       .drawn = {"iphone-15-light"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> drawn;
    // Raised on entry to the callback, so the first call is 0 and a failingScreen of -1 matches no
    // call.
    int index = -1;
    ::testing::internal::CaptureStderr();
    const int status = drawEachScreen(screens, [&](const DrawingScreen& screen) {
      ++index;
      EXPECT_TRUE(std::filesystem::is_directory(screen.folder)) << "made before it is drawn";
      drawn.push_back(screen.folder.filename().string());
      return index == test.failingScreen ? test.failure : kExitSuccess;
    });
    // Taking the text also ends the capture, which has to happen before the next case starts its
    // own.
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, test.status);
    EXPECT_EQ(drawn, test.drawn);
    // With kExitConfiguration the run stops at the first screen, before the blocked folder is
    // tried, so there is no message about that folder to look for.
    if (test.failure != kExitConfiguration) {
      EXPECT_THAT(said, HasSubstr("iphone-15-dark: "));
      EXPECT_THAT(said, HasSubstr((dir.path() / "out/iphone-15-dark/p.png").string()));
    }
  }
}

}  // namespace
}  // namespace platform
