// The content program and the banner tool drawing several screens in one run (--device all
// or a list, --appearance all or a list, into --render-notification-dir or --output-dir),
// run as processes: each screen's picture decodes to the pixels of the same screen drawn
// by a run of its own, and its render report is that run's, a name that is no device or appearance is a usage error that lists
// the accepted values, and a screen that cannot be written is reported while the others
// are drawn.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBannerTool;
using e2e::kContentProgram;
using e2e::kExamples;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;

// The content program's runs in this file all start from this one example, so a batch and a single
// run differ only in their screen options.
const fs::path kPayload = kExamples / "expanded-female.json";

// The devices "all" stands for, by slug. With the two appearances they make 3 x 2 = 6 screens,
// each in a folder named like iphone-15-dark. A device added to the programs has to be added here
// too, or the comparison of folder names fails.
const std::vector<std::string> kDevices{"iphone-se-3", "iphone-15", "iphone-15-pro-max"};
const std::vector<std::string> kAppearances{"light", "dark"};

// How many pixels of `drawn` differ from `alone`'s; every pixel when the sizes differ.
long differingPixels(const Pixels& drawn, const Pixels& alone) {
  // One more than the number of pixels, so the result is above 0 even for an empty picture: a lone
  // picture of 100 x 50 gives 5001.
  if (drawn.width() != alone.width() || drawn.height() != alone.height()) {
    return long{alone.width()} * alone.height() + 1;
  }
  long differing = 0;
  for (int y = 0; y < alone.height(); ++y) {
    for (int x = 0; x < alone.width(); ++x) {
      if (!drawn.at(x, y).near(alone.at(x, y), 0)) ++differing;
    }
  }
  return differing;
}

// Takes the name of every entry, files included, so a stray file beside the screens' folders also
// fails a comparison. The set makes the order in which the directory is read irrelevant.
std::set<std::string> foldersIn(const fs::path& dir) {
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(dir)) folders.insert(entry.path().filename());
  return folders;
}

// A hand-written result with the displayed texts alone, enough for the banner tool to draw from,
// so these tests need no run of the service program.
fs::path serviceResult(const TempDir& dir) {
  return dir.writeFile("service-result.json",
                       R"({"displayed":{"title":"Your autumn picks","subtitle":"New in",)"
                       R"("body":"Three new looks for the season: wool coats, ankle boots and )"
                       R"(knitted scarves, in store and online now.","attachments":[]}})");
}

// The single runs are the reference: each screen is drawn again by a process that knows only that
// screen. Anything one screen of the batch left behind for the next, such as a font size or a
// colour, would show up as a pixel or report that differs.
TEST(BatchDrawingTest, TheContentProgramDrawsEveryScreenAsARunOfItsOwnWould) {
  TempDir dir;
  const fs::path out = dir.path() / "screens";
  const ProcessRun batch =
      runProgram(kContentProgram,
                 {"--notification", kPayload.string(), "--device", "all", "--appearance", "all",
                  "--render-notification-dir", out.string(), "--result",
                  (dir.path() / "batch.json").string()},
                 dir.path());
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::set<std::string> expected;
  for (const std::string& device : kDevices) {
    for (const std::string& appearance : kAppearances) {
      const std::string screen = device + "-" + appearance;
      SCOPED_TRACE(screen);
      expected.insert(screen);
      // Picture, report and result of each single run are named after the screen, so none
      // overwrites another and the first screen's result is still there for the last check.
      const fs::path alone = dir.path() / (screen + ".png");
      const ProcessRun single = runProgram(
          kContentProgram,
          {"--notification", kPayload.string(), "--device", device, "--appearance", appearance,
           "--render-notification", alone.string(), "--render-report",
           (dir.path() / (screen + ".report.json")).string(), "--result",
           (dir.path() / (screen + ".json")).string()},
          dir.path());
      ASSERT_EQ(single.status, 0) << single.err;
      // The batch puts each screen in a folder of its own under fixed file names: the picture as
      // notification.png and its report as notification.json.
      EXPECT_EQ(differingPixels(Pixels(out / screen / "notification.png"), Pixels(alone)), 0);
      EXPECT_EQ(readFile(out / screen / "notification.json"),
                readFile(dir.path() / (screen + ".report.json")));
    }
  }
  // Equal sets mean that no screen is missing and nothing else was left in the folder.
  EXPECT_EQ(foldersIn(out), expected);
  // --result is written once: the first screen's, as its own run writes it.
  EXPECT_EQ(readFile(dir.path() / "batch.json"), readFile(dir.path() / "iphone-se-3-light.json"));
}

// The same check for the banner tool, whose batch files are banner.png and banner.json. The report
// texts are compared character by character, so they may hold nothing that changes from run to
// run, such as the path of the picture.
TEST(BatchDrawingTest, TheBannerToolDrawsEveryScreenAsARunOfItsOwnWould) {
  TempDir dir;
  const fs::path result = serviceResult(dir);
  const fs::path out = dir.path() / "screens";
  const ProcessRun batch = runProgram(kBannerTool,
                                      {"--result", result.string(), "--device", "all",
                                       "--appearance", "all", "--output-dir", out.string()},
                                      dir.path());
  ASSERT_EQ(batch.status, 0) << batch.err;
  std::set<std::string> expected;
  for (const std::string& device : kDevices) {
    for (const std::string& appearance : kAppearances) {
      const std::string screen = device + "-" + appearance;
      SCOPED_TRACE(screen);
      expected.insert(screen);
      const fs::path alone = dir.path() / (screen + ".png");
      const ProcessRun single =
          runProgram(kBannerTool,
                     {"--result", result.string(), "--device", device, "--appearance",
                      appearance, "--output", alone.string(), "--report",
                      (dir.path() / (screen + ".json")).string()},
                     dir.path());
      ASSERT_EQ(single.status, 0) << single.err;
      EXPECT_EQ(differingPixels(Pixels(out / screen / "banner.png"), Pixels(alone)), 0);
      EXPECT_EQ(readFile(out / screen / "banner.json"), readFile(dir.path() / (screen + ".json")));
    }
  }
  EXPECT_EQ(foldersIn(out), expected);
}

// Three items that name two devices, and one appearance given twice, must come to 2 x 1 = 2
// screens. The full name iPhone SE (3rd generation) and its slug iphone-se-3 mean the same device,
// and the folder takes the slug either way.
TEST(BatchDrawingTest, AListNamesItsScreensOnceEachByNameOrSlug) {
  TempDir dir;
  const fs::path result = serviceResult(dir);
  const struct {
    const char* label;
    fs::path program;
    // Ends with the option that takes the output folder, so the folder has to be the first
    // argument added after these.
    std::vector<std::string> args;
  } kCases[] = {
      {"content program",
       kContentProgram,
       {"--notification", kPayload.string(), "--render-notification-dir"}},
      {"banner tool", kBannerTool, {"--result", result.string(), "--output-dir"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // A folder for each program, so that the screens of one cannot stand in for those the other
    // failed to draw.
    const fs::path out = dir.path() / c.program.filename();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {out.string(), "--device", "iphone-15,iPhone SE (3rd generation),iphone-15",
                             "--appearance", "dark,dark"});
    const ProcessRun run = runProgram(c.program, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(foldersIn(out), (std::set<std::string>{"iphone-15-dark", "iphone-se-3-dark"}));
  }
}

TEST(BatchDrawingTest, ANameThatIsNoScreenIsAUsageErrorListingTheAcceptedValues) {
  TempDir dir;
  const fs::path result = serviceResult(dir);
  const std::string out = (dir.path() / "screens").string();
  const std::vector<std::string> content{"--notification", kPayload.string()};
  const std::vector<std::string> banner{"--result", result.string()};
  // The end of the message, which follows the quoted name. It lists the accepted values in a fixed
  // order, "all" first, and gives the slugs and not the full names.
  const std::string devices =
      "is not one of the accepted values: all, iphone-se-3, iphone-15, iphone-15-pro-max";
  const std::string appearances = "is not one of the accepted values: all, light, dark";
  const struct {
    const char* label;
    fs::path program;
    std::vector<std::string> common;
    std::vector<std::string> args;
    // Either the refused name in quotes with the space after it, or the whole complaint. The check
    // below tells the two kinds apart by the opening quote.
    const char* says;
  } kCases[] = {
      {"content: no such device", kContentProgram, content,
       {"--device", "iphone-16", "--render-notification-dir", out}, "\"iphone-16\" "},
      {"content: an empty item", kContentProgram, content,
       {"--device", "iphone-15,", "--render-notification-dir", out}, "\"\" "},
      {"content: no such appearance", kContentProgram, content,
       {"--device", "all", "--appearance", "light,sepia", "--render-notification-dir", out},
       "\"sepia\" "},
      {"content: several screens into one file", kContentProgram, content,
       {"--device", "all", "--render-notification", out + ".png"},
       "more than one --device or --appearance needs --render-notification-dir"},
      {"banner: no such device", kBannerTool, banner, {"--device", "Pixel 8", "--output-dir", out},
       "\"Pixel 8\" "},
      {"banner: no such appearance", kBannerTool, banner,
       {"--device", "all", "--appearance", "Dark", "--output-dir", out}, "\"Dark\" "},
      {"banner: several screens into one file", kBannerTool, banner,
       {"--device", "iphone-15", "--appearance", "all", "--output", out + ".png"},
       "more than one --device or --appearance needs --output-dir"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.common;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun run = runProgram(c.program, args, dir.path());
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    // A refused name must come with the list of accepted values, and the label decides which list:
    // a case about an appearance needs the word "appearance" in its label, and any other is taken
    // to be about a device. The cases of several screens into one file have no such list.
    if (std::string(c.says).starts_with("\"")) {
      EXPECT_THAT(run.err, HasSubstr(std::string(c.label).find("appearance") != std::string::npos
                                         ? appearances
                                         : devices));
    }
    EXPECT_FALSE(fs::exists(out)) << "a usage error draws nothing";
  }
}

// Two screens of the six are blocked in different ways in one run. The program has to report both,
// go on with the other four, and still end with a failing status.
TEST(BatchDrawingTest, AScreenThatCannotBeWrittenIsReportedAndTheOthersAreDrawn) {
  TempDir dir;
  const fs::path result = serviceResult(dir);
  const struct {
    const char* label;
    fs::path program;
    std::vector<std::string> args;
    const char* picture;
  } kCases[] = {
      {"content program",
       kContentProgram,
       {"--notification", kPayload.string(), "--render-notification-dir"},
       "notification.png"},
      {"banner tool", kBannerTool, {"--result", result.string(), "--output-dir"}, "banner.png"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir.path() / c.program.filename();
    // Made before the program runs, so that the two obstacles can be put in place. It also shows
    // that an output folder that is already there is accepted.
    fs::create_directories(out);
    // A file where the screen's folder would be: the folder cannot be made.
    dir.writeFile((out / "iphone-15-dark").string(), "in the way");
    // A folder where the other screen's picture would be: it cannot be written.
    fs::create_directories(out / "iphone-se-3-light" / c.picture);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {out.string(), "--device", "all", "--appearance", "all"});
    const ProcessRun run = runProgram(c.program, args, dir.path());
    // One failed screen is enough for this status, although most of the screens were drawn.
    EXPECT_EQ(run.status, 73);
    // The message names the screen as well as the path of its picture, so a reader can tell which
    // of the six is missing.
    EXPECT_THAT(run.err, HasSubstr("iphone-15-dark: "));
    EXPECT_THAT(run.err, HasSubstr((out / "iphone-15-dark" / c.picture).string() +
                                   ": cannot be written"));
    EXPECT_THAT(run.err, HasSubstr((out / "iphone-se-3-light" / c.picture).string()));
    // The six screens without the two blocked ones. Each has one half of its name in common with a
    // blocked screen, or none, so a program that gave up a whole device or appearance would fail
    // here.
    for (const char* drawn : {"iphone-se-3-dark", "iphone-15-light", "iphone-15-pro-max-light",
                              "iphone-15-pro-max-dark"}) {
      SCOPED_TRACE(drawn);
      // A width above 0 means that the picture was decoded, not merely that a file of that name
      // exists.
      EXPECT_GT(Pixels(out / drawn / c.picture).width(), 0);
    }
  }
}

}  // namespace
