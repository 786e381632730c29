// The render reports of the two drawing programs, run as the campaign review runs them: the
// service program on a payload, the NotificationBanner tool on its real --result with
// --report, and the content program on the displayed user info with --render-notification
// and --render-report. Each report is checked against what its picture must show: every
// label's text given and shown (to the ellipsis), its lines, whether and how it was cut,
// and the characters that no installed font draws. And the banner tool's thumbnail of a GIF
// and of a video attachment, whose decoders the tool loads only then.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform/render/media_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBannerTool;
using e2e::kContentProgram;
using e2e::kServiceProgram;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// In UTF-8 this is three bytes, so std::strlen(kEllipsis) is 3. Lengths in these tests are counted
// in bytes, not in characters.
constexpr char kEllipsis[] = "\u2026";

// Has to overflow one line on the widest device in kDevices, in the banner as well as in the
// expanded notification, since the tests expect it cut on all three. Shorten it and the cut cases
// no longer test a cut.
const std::string kLongTitle =
    "Our autumn collection has arrived in every shop and online, with coats for every weather";
// Under the same constraint as the long title: too wide for one line on the three devices, in both
// pictures.
const std::string kLongSubtitle =
    "Only this week and only for members of the garden club who signed up before September";
// Serves two opposite expectations. The banner must cut it at four lines, while the expanded
// notification must show it whole on more than four. It therefore has to need more than four lines
// even at the expanded notification's width on the largest device.
const std::string kLongBody =
    "The first sunflowers of the year are in, and so are the dahlias, the asters and the late "
    "roses. Come and see them in the greenhouse this weekend, bring the children, and stay for "
    "the tea and the cakes that the volunteers bake every Saturday morning before the doors "
    "open at nine.";

// One label of a report, by its name.
struct Label {
  // Both are UTF-8 as the report has them: the text the label was asked to show, and the text it
  // did show, with the ellipsis included when it was cut.
  std::string given, shown;
  std::int64_t lines = 0;
  bool cut = false;
  // No value when the report has null there, which is what an uncut label is expected to carry.
  std::optional<std::string> cutBy;
};

// Keeps the parsed document beside the labels and the missing glyphs drawn from it, so that a test
// can also check fields such as width, device or appearance without reading the file again.
struct Report {
  boost::json::object document;
  std::map<std::string, Label> labels;
  // In the order of the report's own array, on which the ElementsAre check of the missing
  // characters depends.
  std::vector<std::pair<std::string, std::string>> missing;  // label, "U+XXXX"
};

// Strict on purpose: at() and the as_...() calls throw when a field is absent or of another kind,
// and GoogleTest turns the exception into a failure of the test. A change in the report's format
// therefore shows up here, before any single expectation is reached.
Report readReport(const fs::path& file) {
  Report report;
  report.document = boost::json::parse(readFile(file)).as_object();
  for (const auto& value : report.document.at("labels").as_array()) {
    const auto& entry = value.as_object();
    Label label{std::string(entry.at("given").as_string()),
                std::string(entry.at("shown").as_string()), entry.at("lines").as_int64(),
                entry.at("cut").as_bool(), std::nullopt};
    if (!entry.at("cutBy").is_null()) label.cutBy = std::string(entry.at("cutBy").as_string());
    // Keyed by name, so a name that came twice would keep its last entry. The count() checks in
    // the tests can thus only be 0 or 1: they tell whether a label is there, not how often.
    report.labels[std::string(entry.at("name").as_string())] = label;
  }
  for (const auto& value : report.document.at("missingGlyphs").as_array()) {
    const auto& entry = value.as_object();
    report.missing.emplace_back(std::string(entry.at("label").as_string()),
                                std::string(entry.at("character").as_string()));
  }
  return report;
}

// A label cut at its tail shows the start of its text and the ellipsis.
void expectCutAtTheTail(const Label& label) {
  EXPECT_TRUE(label.cut);
  // An optional without a value compares unequal to the text, so a cut that gives no manner fails
  // here too.
  EXPECT_EQ(label.cutBy, "ellipsis");
  // Must hold before the next line: the subtraction there is unsigned and would wrap round for a
  // text shorter than the ellipsis. The ASSERT leaves only this function, so the calling test goes
  // on with its other labels.
  ASSERT_TRUE(label.shown.ends_with(kEllipsis)) << label.shown;
  const std::string start = label.shown.substr(0, label.shown.size() - std::strlen(kEllipsis));
  EXPECT_FALSE(start.empty());
  EXPECT_TRUE(label.given.starts_with(start)) << label.shown;
  // Strictly shorter, so that the ellipsis stands for at least one byte left out. A label that
  // showed its full text and then an ellipsis would pass the prefix check above but not this one.
  EXPECT_LT(start.size(), label.given.size());
}

void expectWhole(const Label& label) {
  EXPECT_FALSE(label.cut);
  EXPECT_EQ(label.cutBy, std::nullopt);
  EXPECT_EQ(label.shown, label.given);
}

// Runs the programs as a chain: deliver() turns a payload into the service program's result file,
// and banner() and notification() each draw that file and return the report, once it agrees with
// the picture and with the options given. They use EXPECT for the exit status because ASSERT
// cannot be used in a function that returns a value.
class RenderReportTest : public ::testing::Test {
 protected:
  // The service program on `payload`; its result's path.
  fs::path deliver(const std::string& payload) {
    // The payload and the result have fixed names, so a second deliver() in the same test returns
    // the same path with new contents. Draw all that is needed from one result before delivering
    // the next.
    const fs::path notification = dir_.writeFile("payload.json", payload);
    const fs::path result = dir_.path() / "service-result.json";
    const ProcessRun run = runProgram(
        kServiceProgram,
        {"--notification", notification.string(), "--result", result.string(), "--tmp-dir",
         dir_.makeDirectory("downloads").string()},
        dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    return result;
  }

  // The banner of `result` on `device` in `appearance`, and its report.
  Report banner(const fs::path& result, const std::string& device,
                const std::string& appearance = "light") {
    // Device and appearance are part of the names, so the banners of one result on several devices
    // do not overwrite one another.
    const fs::path png = dir_.path() / ("banner-" + device + "-" + appearance + ".png");
    const fs::path json = dir_.path() / ("banner-" + device + "-" + appearance + ".json");
    const ProcessRun run = runProgram(kBannerTool,
                                      {"--result", result.string(), "--output", png.string(),
                                       "--report", json.string(), "--device", device,
                                       "--appearance", appearance},
                                      dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    Report report = readReport(json);
    // The size is read from the PNG itself, so the report's width and height are checked against
    // the picture really written, not against a table of devices.
    const Pixels picture(png);
    EXPECT_EQ(report.document.at("width"), picture.width());
    EXPECT_EQ(report.document.at("height"), picture.height());
    EXPECT_EQ(report.document.at("picture"), "banner");
    EXPECT_EQ(report.document.at("device"), boost::json::value(device));
    EXPECT_EQ(report.document.at("appearance"), boost::json::value(appearance));
    // No option here asks for another contrast, so this is the tool's default.
    EXPECT_EQ(report.document.at("contrast"), "normal");
    return report;
  }

  // The expanded notification of the displayed user info of `result`, and its report.
  Report notification(const fs::path& result, const std::string& device,
                      const std::string& appearance = "light") {
    // The content program is given only the user info of what the device displays, not the whole
    // result, so that part is cut out and written to a file of its own.
    const auto displayed = boost::json::parse(readFile(result)).at("displayed");
    const fs::path userInfo =
        dir_.writeFile("user-info.json", boost::json::serialize(displayed.at("userInfo")));
    // Unlike the banner's, these names leave out the appearance: drawing one device in light and
    // then in dark within a test would replace the first picture and report.
    const fs::path png = dir_.path() / ("notification-" + device + ".png");
    const fs::path json = dir_.path() / ("notification-" + device + ".json");
    const ProcessRun run =
        runProgram(kContentProgram,
                   {"--notification", userInfo.string(), "--device", device, "--appearance",
                    appearance, "--render-notification", png.string(), "--render-report",
                    json.string(), "--app-name", "Garden Club"},
                   dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    Report report = readReport(json);
    const Pixels picture(png);
    // As for the banner, the report has to agree with the size of the decoded picture.
    EXPECT_EQ(report.document.at("width"), picture.width());
    EXPECT_EQ(report.document.at("height"), picture.height());
    EXPECT_EQ(report.document.at("picture"), "notification");
    EXPECT_EQ(report.document.at("device"), boost::json::value(device));
    EXPECT_EQ(report.document.at("appearance"), boost::json::value(appearance));
    return report;
  }

  TempDir dir_;
};

// Builds a payload with the "expanded" category. An empty `subtitle` or `extra` leaves its key out
// altogether instead of sending an empty string, which is how the tests get a notification without
// a subtitle label.
std::string payloadOf(const std::string& title, const std::string& subtitle,
                      const std::string& body, const std::string& extra = {}) {
  boost::json::object alert{{"title", title}, {"body", body}};
  if (!subtitle.empty()) alert["subtitle"] = subtitle;
  boost::json::object payload{{"aps", {{"alert", alert}, {"category", "expanded"}}},
                              {"imageIdentifier", "Female"}};
  // An array of one string. The expanded notification's contentLabel is expected to show it:
  // "Coats" in, "Coats" given.
  if (!extra.empty()) payload["extendedNotificationData"] = boost::json::array{extra};
  return boost::json::serialize(payload);
}

// The values of --device, which the reports must repeat. An expectation inside a loop over them
// has to hold at three screen widths, so texts meant to fit or to overflow must do so on all of
// them.
const char* const kDevices[] = {"iphone-se-3", "iphone-15", "iphone-15-pro-max"};

TEST_F(RenderReportTest, TheBannerReportsWhatEachLabelShowsAndHowItIsCut) {
  // Only one label at a time is too long, so a cut in the wrong label is told apart from the
  // expected one. The last row has none, and checks that short texts are not reported as cut.
  const struct {
    const char* label;
    std::string title, subtitle, body;
    bool titleCut, subtitleCut, bodyCut;
  } kCases[] = {
      {"a long title", kLongTitle, "New in", "They are in.", true, false, false},
      {"a long subtitle", "Autumn", kLongSubtitle, "They are in.", false, true, false},
      {"a long body", "Autumn", "", kLongBody, false, false, true},
      {"everything short", "Autumn", "New in", "They are in.", false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Delivered once per row and drawn on three devices: the service program's result does not
    // depend on the device.
    const fs::path result = deliver(payloadOf(c.title, c.subtitle, c.body));
    for (const char* device : kDevices) {
      SCOPED_TRACE(device);
      const Report report = banner(result, device);
      EXPECT_EQ(report.labels.count("app"), 0u) << "the banner shows the app's icon, no name";
      ASSERT_EQ(report.labels.count("title"), 1u);
      ASSERT_EQ(report.labels.count("body"), 1u);
      // An ASSERT, as the at("subtitle") further down would throw without the label. With no
      // subtitle in the payload the label must be absent, not merely empty.
      ASSERT_EQ(report.labels.count("subtitle"), c.subtitle.empty() ? 0u : 1u);
      const Label& title = report.labels.at("title");
      EXPECT_EQ(title.given, c.title);
      // Holds for the long title as well: it is cut on its single line and does not wrap onto a
      // second.
      EXPECT_EQ(title.lines, 1);
      if (c.titleCut) {
        expectCutAtTheTail(title);
      } else {
        expectWhole(title);
      }
      if (!c.subtitle.empty()) {
        const Label& subtitle = report.labels.at("subtitle");
        EXPECT_EQ(subtitle.given, c.subtitle);
        EXPECT_EQ(subtitle.lines, 1);
        if (c.subtitleCut) {
          expectCutAtTheTail(subtitle);
        } else {
          expectWhole(subtitle);
        }
      }
      const Label& body = report.labels.at("body");
      EXPECT_EQ(body.given, c.body);
      if (c.bodyCut) {
        EXPECT_EQ(body.lines, 4) << "the banner's body stops at four lines";
        expectCutAtTheTail(body);
      } else {
        EXPECT_EQ(body.lines, 1);
        expectWhole(body);
      }
      // These texts hold only plain Latin letters and punctuation, so any entry here would be a
      // false report.
      EXPECT_THAT(report.missing, IsEmpty());
    }
  }
}

// The payload's title is drawn twice in this picture, as the extension's titleLabel and as the
// system's title below it. Both are checked, because they are separate labels that are cut
// separately.
TEST_F(RenderReportTest, TheExpandedNotificationReportsTheHeaderTheExtensionsAndTheSystemsLabels) {
  const struct {
    const char* label;
    std::string title, subtitle, body;
    bool titleCut, subtitleCut;
  } kCases[] = {
      {"a long title", kLongTitle, "New in", "They are in.", true, false},
      {"a long subtitle", "Autumn", kLongSubtitle, "They are in.", false, true},
      {"a long body", "Autumn", "", kLongBody, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The extra text gives contentLabel something to show. It is short, so it has to come out
    // whole on the three devices.
    const fs::path result = deliver(payloadOf(c.title, c.subtitle, c.body, "Coats"));
    for (const char* device : kDevices) {
      SCOPED_TRACE(device);
      const Report report = notification(result, device, "dark");
      // The header names the app given, whole.
      ASSERT_EQ(report.labels.count("app"), 1u);
      expectWhole(report.labels.at("app"));
      EXPECT_EQ(report.labels.at("app").given, "Garden Club");
      // The extension's outlets, by their names: the title label is one line.
      ASSERT_EQ(report.labels.count("titleLabel"), 1u);
      ASSERT_EQ(report.labels.count("contentLabel"), 1u);
      const Label& titleLabel = report.labels.at("titleLabel");
      EXPECT_EQ(titleLabel.given, c.title);
      if (c.titleCut) {
        expectCutAtTheTail(titleLabel);
      } else {
        expectWhole(titleLabel);
      }
      expectWhole(report.labels.at("contentLabel"));
      EXPECT_EQ(report.labels.at("contentLabel").given, "Coats");
      // The default content below: title and subtitle on a line each, the whole body.
      const Label& title = report.labels.at("title");
      EXPECT_EQ(title.lines, 1);
      if (c.titleCut) {
        expectCutAtTheTail(title);
      } else {
        expectWhole(title);
      }
      if (!c.subtitle.empty()) {
        if (c.subtitleCut) {
          expectCutAtTheTail(report.labels.at("subtitle"));
        } else {
          expectWhole(report.labels.at("subtitle"));
        }
      }
      const Label& body = report.labels.at("body");
      // There is no flag for a cut body in the rows above, because here even the long one must be
      // whole.
      expectWhole(body);
      EXPECT_EQ(body.given, c.body);
      if (c.body == kLongBody) {
        // Shows that the banner's limit of four lines does not apply here: the same text takes
        // more lines than that, and expectWhole has already found none of it missing.
        EXPECT_GT(body.lines, 4);
      }
    }
  }
}

TEST_F(RenderReportTest, EmojiFlagsHangulKanaAndHanDrawWithoutMissingGlyphsNorLosingALine) {
  // Long enough that the banner's body is cut at four lines with or without the characters
  // of other scripts, which come from the fallback fonts.
  const std::string plain = kLongBody;
  // Flags are pairs of regional indicator letters, and the emoji sequence is held together by a
  // zero-width joiner (U+200D) and a variation selector (U+FE0F). Such characters have no picture
  // of their own when the sequence is drawn as one, so they are the ones most easily reported as
  // missing by mistake.
  const struct {
    const char* label;
    std::string body;
  } kCases[] = {
      {"emoji", "\U0001F33B\U0001F389 " + plain + " \U0001F600\U0001F338"},
      {"flags", "\U0001F1F0\U0001F1F7\U0001F1EF\U0001F1F5 " + plain + " \U0001F1EB\U0001F1F7"},
      {"an emoji sequence", "\U0001F469\u200D\U0001F33E\u2764\uFE0F " + plain},
      {"Hangul", "\uD55C\uAD6D\uC5B4 \uC5EC\uB984 " + plain},
      {"kana and Han", "\u304B\u306A\u30AB\u30CA \u6F22\u5B57 " + plain},
  };
  // Measured before the loop below, since the next deliver() writes to this same path and the
  // plain text's result is then gone.
  const fs::path plainResult = deliver(payloadOf("Autumn", "", plain));
  std::map<std::string, std::int64_t> plainLines;
  for (const char* device : kDevices) {
    plainLines[device] = banner(plainResult, device).labels.at("body").lines;
    // Confirms that the comparison means something: the plain text already fills the four lines,
    // so a line lost to a fallback font would show as 3 against 4.
    EXPECT_EQ(plainLines[device], 4) << device;
  }
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The title carries an emoji in every row, so the fallback fonts are tried in the title's
    // style as well as in the body's.
    const fs::path result = deliver(payloadOf("Autumn \U0001F342", "", c.body));
    for (const char* device : kDevices) {
      SCOPED_TRACE(device);
      const Report report = banner(result, device);
      EXPECT_EQ(report.labels.at("body").lines, plainLines[device]);
      // The line count alone would also fit a body that just filled four lines. The cut shows that
      // there was more text to come.
      EXPECT_TRUE(report.labels.at("body").cut);
      EXPECT_THAT(report.missing, IsEmpty());
      const Report expanded = notification(result, device);
      EXPECT_THAT(expanded.missing, IsEmpty());
    }
  }
}

// U+E0FF comes once in the title and twice in the body, U+0378 once in the body. That makes three
// entries, not four: a repeat within one label is not listed again, but the same character in
// another label is.
TEST_F(RenderReportTest, ACharacterNoFontHasIsReportedOncePerLabelAsItsCodePoint) {
  // U+E0FF is private use, U+0378 is not assigned: no installed font has either.
  const fs::path result =
      deliver(payloadOf("Sale \uE0FF", "", "Ends \uE0FF soon \u0378, \uE0FF really"));
  const Report report = banner(result, "iphone-15");
  using Missing = std::pair<std::string, std::string>;
  // The order counts: title before body, and within the body the order in which the characters
  // first appear.
  EXPECT_THAT(report.missing, ::testing::ElementsAre(Missing{"title", "U+E0FF"},
                                                    Missing{"body", "U+E0FF"},
                                                    Missing{"body", "U+0378"}));
  // The entry carries the character itself too.
  const auto& first = report.document.at("missingGlyphs").as_array().at(0).as_object();
  EXPECT_EQ(first.at("text"), "\uE0FF");
  const Report expanded = notification(result, "iphone-15");
  // Contains instead of an exact list, because this picture shows the title in two labels and so
  // has entries of its own beyond the banner's.
  EXPECT_THAT(expanded.missing, ::testing::Contains(Missing{"body", "U+0378"}));
  EXPECT_THAT(expanded.missing, ::testing::Contains(Missing{"titleLabel", "U+E0FF"}));
}

TEST_F(RenderReportTest, AReportThatCannotBeWrittenFailsAfterThePictureAndNeedsItsPicture) {
  const fs::path result = deliver(payloadOf("Autumn", "", "They are in."));
  const fs::path png = dir_.path() / "banner.png";
  // A path in a folder that does not exist cannot be opened by any user, root included, so the
  // test does not depend on permissions as a read-only folder would.
  const fs::path nowhere = dir_.path() / "no-such-folder/report.json";
  const ProcessRun run = runProgram(
      kBannerTool, {"--result", result.string(), "--output", png.string(), "--report", nowhere.string()},
      dir_.path());
  // 73 is the status both programs are expected to end with when the report cannot be written. The
  // 64 further down is for a report asked for without its picture.
  EXPECT_EQ(run.status, 73);
  EXPECT_THAT(run.err, HasSubstr(nowhere.string()));
  EXPECT_TRUE(fs::exists(png)) << "the picture is written before its report";

  // Without --device the banner's screen is no device of the table.
  const fs::path report = dir_.path() / "banner.json";
  // The same call with a path that can be written and still no --device. It has to succeed before
  // the report is read on the next step.
  ASSERT_EQ(runProgram(kBannerTool,
                       {"--result", result.string(), "--output", png.string(), "--report",
                        report.string()},
                       dir_.path())
                .status,
            0);
  EXPECT_TRUE(readReport(report).document.at("device").is_null());

  const fs::path userInfo = dir_.writeFile("n.json", R"({"aps":{"alert":"Hi","category":"expanded"}})");
  // Asks for a report but no picture. The error has to name the option that is missing,
  // --render-notification, not the one that was given.
  const ProcessRun alone = runProgram(
      kContentProgram, {"--notification", userInfo.string(), "--device", "iphone-15", "--render-report",
                 report.string()},
      dir_.path());
  EXPECT_EQ(alone.status, 64);
  EXPECT_THAT(alone.err, HasSubstr("--render-notification"));
  const ProcessRun unwritable = runProgram(
      kContentProgram, {"--notification", userInfo.string(), "--device", "iphone-15",
                 "--render-notification", png.string(), "--render-report", nowhere.string()},
      dir_.path());
  EXPECT_EQ(unwritable.status, 73);
  // The content program names the option at fault here, whereas the banner tool above names the
  // path.
  EXPECT_THAT(unwritable.err, HasSubstr("--render-report"));
}

// The header names the app that holds the extension, or the app --app-name gives: never the
// extension's executable, which the device never shows.
TEST_F(RenderReportTest, TheHeaderNamesTheContainingAppNeverTheExtensionsExecutable) {
  const fs::path app = dir_.path() / "Garden.app";
  const fs::path inApp = app / "PlugIns/ExpandedViewExtension.appex";
  // fs::copy creates the target folder itself but not the folders above it, so PlugIns has to be
  // there before the bundle is copied.
  fs::create_directories(inApp.parent_path());
  fs::copy(kContentProgram.parent_path(), inApp, fs::copy_options::recursive);
  dir_.writeFile("Garden.app/Info.plist",
                 R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CFBundleDisplayName</key><string>Garden Club</string></dict></plist>)");
  const fs::path userInfo =
      dir_.writeFile("n.json", R"({"aps":{"alert":"Hi","category":"expanded"}})");
  // The rows cover where the program lies and whether a name is given. The second has both an app
  // around it and --app-name, and expects the option to win: "Shop", not the "Garden Club" of
  // Info.plist.
  const struct {
    const char* label;
    fs::path program;
    std::vector<std::string> extra;
    std::optional<std::string> app;  // none: the header shows no name
  } kCases[] = {
      {"inside its app", inApp / "ExpandedViewExtension", {}, "Garden Club"},
      {"inside its app, named otherwise", inApp / "ExpandedViewExtension",
       {"--app-name", "Shop"}, "Shop"},
      {"alone, named", kContentProgram, {"--app-name", "Garden Club"}, "Garden Club"},
      {"alone", kContentProgram, {}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path report = dir_.path() / "report.json";
    std::vector<std::string> args{"--notification", userInfo.string(), "--device", "iphone-15",
                                  "--render-notification", (dir_.path() / "n.png").string(),
                                  "--render-report", report.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessRun run = runProgram(c.program, args, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Report drawn = readReport(report);
    // Looks through all the labels, not only "app", so the executable's name cannot turn up under
    // another label either.
    for (const auto& [name, label] : drawn.labels) {
      EXPECT_NE(label.given, "ExpandedViewExtension") << name;
    }
    if (c.app) {
      ASSERT_EQ(drawn.labels.count("app"), 1u);
      EXPECT_EQ(drawn.labels.at("app").given, *c.app);
    } else {
      // With no app around it and no name given, the label is left out of the report entirely;
      // there is no entry with an empty text.
      EXPECT_EQ(drawn.labels.count("app"), 0u);
    }
  }
}

TEST_F(RenderReportTest, TheBannerToolDrawsTheFirstFrameOfAGIFAndOfAVideo) {
  using platform::testing::RGBA;
  using platform::testing::TwoColours;
  // The first frame is red on the left and blue on the right, the second is green throughout.
  // Drawing the wrong frame gives green, and a mirrored one gives the two colours exchanged, so
  // both mistakes show.
  const std::vector<TwoColours> frames = {{0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}};
  const fs::path gif = dir_.path() / "wave.gif";
  platform::testing::writeGIF(gif, 100, 100, frames);
  const fs::path mp4 = dir_.path() / "clip.mp4";
  platform::testing::writeMP4(mp4, 128, 128, frames);
  const fs::path song = dir_.writeFile("song.mp3", "ID3 not really a song");
  // The thumbnail's square on an iPhone SE: 44 points at 2x, at the card's second line.
  constexpr int kLeft = 2 * (375 - 8 - 12 - 44);
  // In pixels the square starts at kLeft = 2 * 311 = 622 and kTop = 2 * 60 = 120, and is 2 * 44 =
  // 88 wide and high.
  constexpr int kTop = 2 * (20 + 8 + 12 + 20);
  const struct {
    const char* label;
    fs::path file;
    const char* type;
    std::optional<RGBA> left, right;  // none: the grey tile
  } kCases[] = {
      {"a GIF", gif, "com.compuserve.gif", RGBA{255, 0, 0, 255}, RGBA{0, 0, 255, 255}},
      {"an MP4", mp4, "public.mpeg-4", RGBA{255, 0, 0, 255}, RGBA{0, 0, 255, 255}},
      {"a sound keeps its tile", song, "public.mp3", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    boost::json::object attachment{
        {"identifier", "a"}, {"url", "file://" + c.file.string()}, {"type", c.type}};
    // Written by hand instead of by the service program: it holds just a displayed title, body and
    // attachment, which is enough for the banner tool to draw.
    const fs::path result = dir_.writeFile(
        "result.json",
        boost::json::serialize(boost::json::object{
            {"displayed",
             {{"title", "Moving"}, {"body", "Pictures."}, {"attachments", {attachment}}}}}));
    const fs::path png = dir_.path() / "banner.png";
    const ProcessRun run = runProgram(
        kBannerTool, {"--result", result.string(), "--output", png.string(), "--device", "iphone-se-3"},
        dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("not drawn")));
    const Pixels pixels(png);
    // Samples at x = 622 + 16 = 638 and, below, 622 + 72 = 694, both at y = 120 + 44 = 164. That
    // is halfway down the square and 16 pixels in from either side, well away from its edges and
    // from the middle, where the two colours meet and scaling blends them.
    const RGBA left = pixels.at(kLeft + 16, kTop + 44);
    const RGBA right = pixels.at(kLeft + 72, kTop + 44);
    if (c.left) {
      // The wide tolerance of 40 leaves room for colours shifted by video coding and scaling, yet
      // stays far from the second frame's green.
      EXPECT_TRUE(left.near(*c.left, 40)) << left.r << " " << left.g << " " << left.b;
      EXPECT_TRUE(right.near(*c.right, 40)) << right.r << " " << right.g << " " << right.b;
    } else {
      // The tile is a flat colour, not a decoded picture, so a tolerance of 3 is enough. Both
      // points must have it, which shows that nothing was drawn over the tile.
      EXPECT_TRUE(left.near(RGBA{209, 209, 214, 255}, 3));
      EXPECT_TRUE(right.near(RGBA{209, 209, 214, 255}, 3));
    }
  }
}

}  // namespace
