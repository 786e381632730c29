// The campaign review's findings, severities and statuses, from scripts/preview run as a
// campaign writer runs it: one payload file each, as they would write it, through the
// built programs; summary.json and junit.xml read back as CI reads them (junit.xml with a
// JUnit parser, not by its text).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/review_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kPreview = fs::path(NE_SOURCE_DIR) / "scripts/preview";

ProcessRun preview(const std::vector<std::string>& args, const TempDir& dir,
                   const std::string& buildDir = NE_BINARY_DIR) {
  return runProgram(kPreview, args, dir.path(), std::nullopt,
                    {"NE_BUILD_DIR=" + buildDir, "NE_NO_BUILD=1", e2e::cacheHome(dir.path())});
}

// The review run from inside `dir`, so that the payloads are named as a writer names them:
// relative to where they are.
ProcessRun previewInside(const std::vector<std::string>& args, const TempDir& dir) {
  std::vector<std::string> command{"-c", "cd \"$0\" && exec \"$@\"", dir.path().string(),
                                   kPreview.string()};
  command.insert(command.end(), args.begin(), args.end());
  return runProgram("sh", command, dir.path(), std::nullopt,
                    {"NE_BUILD_DIR=" NE_BINARY_DIR, "NE_NO_BUILD=1", e2e::cacheHome(dir.path())});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory really does take the service program over the device's
// budget, and the review rightly says so: that one warning is not the payload's.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// (severity, code) of every finding of summary.json's first payload, in its order, less
// the sanitizer's memory warning.
std::vector<std::pair<std::string, std::string>> findingsOf(const boost::json::value& summary) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& f : summary.at("payloads").at(0).at("findings").as_array()) {
    if (kSanitized && f.at("code") == "memory") continue;
    found.emplace_back(std::string(f.at("severity").as_string()),
                       std::string(f.at("code").as_string()));
  }
  return found;
}

const boost::json::object* findingWithCode(const boost::json::value& summary,
                                           const std::string& code) {
  for (const auto& f : summary.at("payloads").at(0).at("findings").as_array()) {
    if (f.at("code").as_string() == code) return &f.as_object();
  }
  return nullptr;
}

// One payload as a campaign writer would write it, and the one finding it must give.
struct FindingCase {
  const char* name;
  std::string payload;
  // Every finding of the payload, errors first, then warnings, then info.
  std::vector<std::pair<std::string, std::string>> findings;
  const char* says;  // in the message of the first finding
};

const FindingCase kFindingCases[] = {
    {"AnOrdinaryNotificationWithoutCategory",
     R"({"aps":{"alert":{"title":"Your order has shipped","body":"It arrives on Thursday."},)"
     R"("sound":"default"}})",
     {{"info", "category"}},
     "aps.category is missing: the system's expanded view shows"},
    {"AnotherAppsCategory",
     R"({"aps":{"alert":{"title":"Order shipped","body":"On its way."},"category":"order-status"}})",
     {{"info", "category"}},
     R"(aps.category is "order-status", not one of the extension's categories ("expanded"))"},
    {"ACategoryInAnotherCase",
     R"({"aps":{"alert":{"title":"New in","body":"Fresh picks."},"category":"Expanded "}})",
     {{"error", "category"}},
     R"(did you mean "expanded"?)"},
    {"ACategoryWithTwoLettersSwapped",
     R"({"aps":{"alert":{"title":"New in","body":"Fresh picks."},"category":"exapnded"}})",
     {{"error", "category"}},
     R"(aps.category is "exapnded", not one of the extension's categories ("expanded"): did you mean "expanded"?)"},
    {"MutableContentTrueWithoutAttachment",
     R"({"aps":{"alert":{"title":"Hello","body":"Hi."},"mutable-content":true,"category":"expanded"}})",
     {{"warning", "mutable-content-form"}},
     "aps.mutable-content is true, not the number 1"},
    {"MutableContentTrueWithAnAttachment",
     R"({"aps":{"alert":{"title":"Sale","body":"See it."},"mutable-content":true,"category":"expanded"},)"
     R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/sunflower.jpg","type":"jpg"}}})",
     {{"error", "mutable-content"}},
     "aps.mutable-content is true, not the number 1: the service extension does not run"},
    {"NoMutableContentWithAnAttachment",
     R"({"aps":{"alert":"A plain alert.","category":"expanded"},)"
     R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/sunflower.jpg","type":"jpg"}}})",
     {{"error", "mutable-content"}, {"warning", "no-title"}},
     "aps has no mutable-content: the service extension does not run"},
    {"ImageIdentifierInLowerCase",
     R"({"aps":{"alert":{"title":"For her","body":"New dresses."},"category":"expanded"},)"
     R"("imageIdentifier":"female","extendedNotificationData":["Dresses"]})",
     {{"warning", "image-identifier"}},
     R"(imageIdentifier is "female", not exactly "Female": the expanded view shows the man's background)"},
    {"ImageIdentifierANumber",
     R"({"aps":{"alert":{"title":"For her","body":"New dresses."},"category":"expanded"},)"
     R"("imageIdentifier":1,"extendedNotificationData":["Dresses"]})",
     {{"warning", "image-identifier"}},
     "imageIdentifier is 1, not a text"},
    {"BodyDataAsOneText",
     R"({"aps":{"alert":{"title":"Weekend","body":"Deals."},"category":"expanded"},)"
     R"("imageIdentifier":"Male","extendedNotificationData":"Shirts, Jeans, Shoes"})",
     {{"warning", "body-data"}},
     R"(extendedNotificationData is "Shirts, Jeans, Shoes", not a list of texts)"},
    {"LocalisationKeysTheAppDoesNotHold",
     R"({"aps":{"alert":{"title-loc-key":"PROMO_TITLE","loc-key":"PROMO_BODY %@","loc-args":["50%"]},)"
     R"("category":"expanded"}})",
     {{"warning", "loc-key"}, {"warning", "loc-key"}},
     R"(aps.alert.title-loc-key "PROMO_TITLE" is not in the app's strings table: the banner's title )"
     R"(shows the key itself, "PROMO_TITLE")"},
    {"AnAttachmentURLWithASpace",
     R"({"aps":{"alert":{"title":"Sale","body":"See it."},"mutable-content":1,"category":"expanded"},)"
     R"("ab":{"att":{"url":"https://cdn.example.com/autumn sale.jpg","type":"jpg"}}})",
     {{"error", "attachment-url"}},
     "the URL does not parse: it holds a space at character 31: write it as %20"},
    {"AnAttachmentURLOfAnUnknownHost",
     R"({"aps":{"alert":{"title":"Sale","body":"See it."},"mutable-content":1,"category":"expanded"},)"
     R"("ab":{"att":{"url":"https://no-such-host.invalid/a.jpg","type":"jpg"}}})",
     {{"error", "attachment-url"}},
     R"(the download failed: "No server with this host name could be found.")"},
    {"ATrailingComma",
     "{\n  \"aps\": {\n    \"alert\": {\"title\": \"Sale\", \"body\": \"See it.\"},\n"
     "    \"category\": \"expanded\",\n  }\n}\n",
     {{"error", "payload-json"}},
     "payload.json:5:3: is not valid JSON"},
    // Every kind of finding at once: errors first, then warnings, then info, whatever the
    // order in which they are found.
    {"AnErrorAWarningAndAnInfo",
     R"({"aps":{"alert":{"body":"No title here."},"mutable-content":true},)"
     R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/sunflower.jpg","type":"jpg"}}})",
     {{"error", "mutable-content"}, {"warning", "no-title"}, {"info", "category"}},
     "aps.mutable-content is true"},
};

class PreviewFindingTest : public ::testing::TestWithParam<FindingCase> {};

TEST_P(PreviewFindingTest, EachPayloadGivesItsFindingWithItsSeverityAndDevices) {
  const FindingCase& c = GetParam();
  TempDir dir;
  dir.writeFile("media/sunflower.jpg",
                readFile(fs::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg"));
  const fs::path payload = dir.writeFile("payload.json", c.payload);
  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), payload.string()}, dir);
  const bool anError = std::any_of(c.findings.begin(), c.findings.end(),
                                   [](const auto& f) { return f.first == "error"; });
  // An info never fails a run; an error does.
  ASSERT_EQ(run.status, anError ? 1 : 0) << run.out << run.err;
  const auto summary = boost::json::parse(readFile(out / "summary.json"));
  EXPECT_EQ(summary.at("version"), 2);
  EXPECT_EQ(findingsOf(summary), c.findings) << run.out;
  const auto& all = summary.at("payloads").at(0).at("findings").as_array();
  const auto& first = *std::find_if(all.begin(), all.end(), [](const boost::json::value& f) {
    return !(kSanitized && f.at("code") == "memory");
  });
  EXPECT_THAT(std::string(first.at("message").as_string()), HasSubstr(c.says)) << run.out;
  // These findings are the payload's, not one screen's.
  for (const auto& f : summary.at("payloads").at(0).at("findings").as_array()) {
    EXPECT_EQ(f.at("devices"), "all") << f;
  }
  // The terminal names each finding with its severity and code.
  EXPECT_THAT(run.out, HasSubstr(std::string(first.at("severity").as_string()) + ": " +
                                 std::string(first.at("message").as_string()) + " [" +
                                 std::string(first.at("code").as_string()) + "]"));
  // The counts in the totals, info among them, are the findings'.
  int errors = 0, warnings = 0, info = 0;
  for (const auto& [severity, code] : c.findings) {
    (severity == "error" ? errors : severity == "warning" ? warnings : info) += 1;
  }
  EXPECT_EQ(summary.at("totals").at("errors"), errors);
  if (!kSanitized) {
    EXPECT_EQ(summary.at("totals").at("warnings"), warnings);
  }
  EXPECT_EQ(summary.at("totals").at("info"), info);
}

std::string findingName(const ::testing::TestParamInfo<FindingCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Findings, PreviewFindingTest, ::testing::ValuesIn(kFindingCases),
                         findingName);

// Whether the drawing programs of this build report what they drew (--report,
// --render-report); the review reads the cut labels and missing glyphs from them.
bool drawingProgramsReport(const TempDir& dir) {
  const ProcessRun banner =
      runProgram(fs::path(NE_BINARY_DIR) / "NotificationBanner", {"--help"}, dir.path());
  const ProcessRun content =
      runProgram(fs::path(NE_BINARY_DIR) / "ExpandedViewExtension.appex/ExpandedViewExtension",
                 {"--help"}, dir.path());
  return banner.out.find("--report") != std::string::npos &&
         content.out.find("--render-report") != std::string::npos;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? " " : "") + text;
  return out;
}

// Text the device cuts and characters it cannot draw, from the drawing programs' reports:
// each finding names the screens and quotes what shows, to the ellipsis.
TEST(PreviewDrawnTextTest, CutTextAndMissingGlyphsAreFoundWhereTheDeviceDrawsThem) {
  TempDir dir;
  if (!drawingProgramsReport(dir))
    GTEST_SKIP() << "the drawing programs of this build report no labels";
  const std::string longText = repeated("Our biggest autumn sale of the year starts today,", 6);
  const struct {
    const char* label;
    std::string payload;
    std::vector<std::string> codes;  // the warnings
    const char* shows;               // the quoted text's start in the first one's message
    // The screens the first warning holds on, as SLUG-APPEARANCE (none: every screen; the
    // others hold on every screen).
    std::vector<std::string> firstOn = {};
  } kCases[] = {
      {"a title that only the larger screen shows whole",
       R"({"aps":{"alert":{"title":"Our biggest autumn sale of the year is on","body":"B"},"category":"expanded"}})",
       {"banner-title-cut", "expanded-title-cut"},
       "the banner's title is cut on iPhone SE (3rd generation) and iPhone 15: iPhone SE (3rd "
       "generation) shows \"Our biggest autumn sale of the year\xE2\x80\xA6\"",
       {"iphone-se-3-light", "iphone-se-3-dark", "iphone-15-light", "iphone-15-dark"}},
      {"a long title",
       R"({"aps":{"alert":{"title":")" + longText + R"(","body":"B"},"category":"expanded"}})",
       // The extension's title label, and the notification's own title below its view.
       {"banner-title-cut", "expanded-title-cut", "expanded-title-cut"},
       "shows \"Our biggest autumn sale"},
      {"a long subtitle",
       R"({"aps":{"alert":{"title":"T","subtitle":")" + longText +
           R"(","body":"B"},"category":"expanded"}})",
       {"banner-subtitle-cut"},
       "shows \"Our biggest autumn sale"},
      {"a long body",
       R"({"aps":{"alert":{"title":"T","body":")" + repeated(longText, 3) +
           R"("},"category":"expanded"}})",
       {"banner-body-cut"},
       "shows \"Our biggest autumn sale"},
      {"a long list for the expanded body",
       R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"},"imageIdentifier":"Female",)"
       R"("extendedNotificationData":[")" +
           longText + R"(",")" + longText + R"(",")" + longText + R"("]})",
       {"expanded-body-cut"},
       "shows \"Our biggest autumn sale"},
      {"emoji, flags, Hangul, Kana and Han, each drawn",
       R"({"aps":{"alert":{"title":"🎃 가을 세일 👻","body":"🇩🇪 🇯🇵 🇰🇷 カタカナ ひらがな 秋のセール 👨‍👩‍👧"},)"
       R"("category":"expanded"},"imageIdentifier":"Female","extendedNotificationData":["울 코트 🧥","ブーツ"]})",
       {},
       nullptr},
      {"a character no font has",
       R"({"aps":{"alert":{"title":"T","body":"A private sign \uDBFF\uDFFD here."},"category":"expanded"}})",
       {"missing-glyph"},
       "no installed font draws U+10FFFD"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path payload = dir.writeFile("drawn" + std::to_string(n) + ".json", c.payload);
    const fs::path out = dir.path() / ("drawn-review" + std::to_string(n++));
    const ProcessRun run = preview({"--out", out.string(), payload.string()}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto summary = boost::json::parse(readFile(out / "summary.json"));
    std::vector<std::string> warnings;
    for (const auto& f : summary.at("payloads").at(0).at("findings").as_array()) {
      if (kSanitized && f.at("code") == "memory") continue;
      EXPECT_NE(f.at("severity"), "error") << f;
      if (f.at("severity") != "warning") continue;
      warnings.emplace_back(f.at("code").as_string());
      if (warnings.size() == 1 && !c.firstOn.empty()) {
        std::vector<std::string> on;
        for (const auto& d : f.at("devices").as_array()) {
          on.push_back(std::string(d.at("device").as_string()) + "-" +
                       std::string(d.at("appearance").as_string()));
        }
        EXPECT_EQ(on, c.firstOn) << f;
      } else {
        EXPECT_EQ(f.at("devices"), "all") << f;
      }
    }
    EXPECT_EQ(warnings, c.codes) << run.out;
    if (c.shows == nullptr) continue;
    const auto& all = summary.at("payloads").at(0).at("findings").as_array();
    const auto first = std::find_if(all.begin(), all.end(), [](const boost::json::value& f) {
      return !(kSanitized && f.at("code") == "memory");
    });
    ASSERT_NE(first, all.end());
    const std::string message(first->at("message").as_string());
    EXPECT_THAT(message, HasSubstr(c.shows));
    if (c.codes.front() != "missing-glyph") {
      EXPECT_THAT(message, HasSubstr("\xE2\x80\xA6\""));  // what shows, to the ellipsis
      if (c.firstOn.empty()) {
        EXPECT_THAT(message, HasSubstr("on every device"));
      }
    }
  }
}

// A payload that is not JSON names the writer's file, the line and column there, and the
// likely cause. The review's own {{PORT}} is delivered as a number of another length: the
// place is still the one in the writer's file.
TEST(PreviewPayloadJSONTest, TheErrorPointsAtTheWritersFileWithAHint) {
  TempDir dir;
  const struct {
    const char* label;
    std::string text;
    const char* place;  // FILE:LINE:COLUMN after the file's name
    const char* hint;
  } kCases[] = {
      {"a trailing comma", "{\n  \"aps\": {\"alert\": \"Hi\",}\n}\n",
       ":2:25:", "a trailing comma (line 2, column 24) before \"}\""},
      {"a trailing comma after two placeholders",
       "{\"ab\": {\"att\": {\"url\": \"http://127.0.0.1:{{PORT}}/{{PORT}}/a.jpg\", \"type\": "
       "\"jpg\"}},\n"
       "  \"aps\": {\"alert\": \"Hi\", \"mutable-content\": 1,}\n}\n",
       ":2:47:", "a trailing comma (line 2, column 46)"},
      {"a placeholder outside a string, then a missing comma", "{\"port\": {{PORT}} \"aps\": {}}",
       ":1:19:", nullptr},
      {"a byte-order mark", "\xEF\xBB\xBF{\"aps\": {\"alert\": \"Hi\"}}",
       ":1:1:", "byte-order mark"},
      {"typographic quotes", "{\n  \"aps\": {\"alert\": \xE2\x80\x9CHi\xE2\x80\x9D}\n}",
       ":2:20:", "typographic quotes"},
      {"a comment", "{\n  // the spring campaign\n  \"aps\": {\"alert\": \"Hi\"}\n}",
       ":2:3:", "a comment: JSON has none"},
      {"not UTF-8", "{\"aps\": {\"alert\": \"caf\xE9\"}}", ":1:23:", "is not UTF-8"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string name = "campaign/p" + std::to_string(n++) + ".json";
    dir.writeFile(name, c.text);
    const fs::path out = dir.path() / ("review" + std::to_string(n));
    // The file named as the writer names it: relative to where they run the review.
    const ProcessRun run = previewInside({"--out", out.string(), name}, dir);
    ASSERT_EQ(run.status, 1) << run.out << run.err;
    const auto summary = boost::json::parse(readFile(out / "summary.json"));
    ASSERT_EQ(findingsOf(summary),
              (std::vector<std::pair<std::string, std::string>>{{"error", "payload-json"}}))
        << run.out;
    const std::string message(findingWithCode(summary, "payload-json")->at("message").as_string());
    EXPECT_THAT(message, HasSubstr(name + c.place));
    if (c.hint != nullptr) {
      EXPECT_THAT(message, HasSubstr(c.hint));
    }
    EXPECT_THAT(run.out, HasSubstr("nothing: the payload is not valid JSON"));
  }
}

// The status CI reads: 0 without errors, 1 with one (--strict: or a warning), 2 when the
// review itself could not run, 64 for a usage error.
TEST(PreviewStatusTest, TheExitStatusSaysWhetherTheCampaignCanGo) {
  TempDir dir;
  const fs::path clean = dir.writeFile(
      "clean.json", R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"}})");
  const fs::path info = dir.writeFile("info.json", R"({"aps":{"alert":{"title":"T","body":"B"}}})");
  const fs::path warning =
      dir.writeFile("warning.json", R"({"aps":{"alert":{"body":"B"},"category":"expanded"}})");
  const fs::path error = dir.writeFile(
      "error.json", R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expandd"}})");
  // A build without the programs.
  const fs::path noBuild = dir.makeDirectory("no-build");
  // A build whose banner tool lists the devices and then crashes on every picture.
  const fs::path crashing = dir.makeDirectory("crashing");
  const fs::path built(NE_BINARY_DIR);
  fs::create_directory_symlink(built / "AttachmentServiceExtension.appex",
                               crashing / "AttachmentServiceExtension.appex");
  fs::create_directory_symlink(built / "ExpandedViewExtension.appex",
                               crashing / "ExpandedViewExtension.appex");
  dir.writeFile("crashing/NotificationBanner",
                "#!/bin/sh\ncase \"$1\" in --list-devices|--help) exec " +
                    (built / "NotificationBanner").string() + " \"$1\";; esac\nkill -SEGV $$\n");
  fs::permissions(crashing / "NotificationBanner", fs::perms::owner_all);
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string buildDir;
    int status;
    const char* says;    // on standard output or error
    bool quiet = false;  // a payload the review finds no warning in
  } kCases[] = {
      {"no finding",
       {clean.string()},
       NE_BINARY_DIR,
       0,
       kSanitized ? "0 error(s)" : "0 error(s), 0 warning(s), 0 info",
       true},
      {"an info only, even with --strict",
       {"--strict", info.string()},
       NE_BINARY_DIR,
       0,
       "1 info",
       true},
      {"a warning", {warning.string()}, NE_BINARY_DIR, 0, "[no-title]"},
      {"a warning with --strict", {"--strict", warning.string()}, NE_BINARY_DIR, 1, "[no-title]"},
      {"an error", {error.string()}, NE_BINARY_DIR, 1, "did you mean \"expanded\"?"},
      {"an input that does not exist",
       {(dir.path() / "none.json").string()},
       NE_BINARY_DIR,
       2,
       "no such file or folder"},
      {"no build", {clean.string()}, noBuild.string(), 2, "is not built"},
      {"a program that crashed",
       {clean.string()},
       crashing.string(),
       2,
       "the banner tool ended by SIGSEGV"},
      {"no payload", {}, NE_BINARY_DIR, 64, "Usage: scripts/preview"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{"--out",
                                  (dir.path() / ("review" + std::to_string(n++))).string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    if (c.args.empty()) args.clear();
    const ProcessRun run = preview(args, dir, c.buildDir);
    int expected = c.status;
    if (kSanitized && c.quiet) {
      // A sanitizer's own memory can put the service program over the device's budget: a
      // memory warning, which --strict counts. Whether it does depends on the sanitizer, so
      // the status must agree with the warnings the review found, all of them that one.
      const auto done = boost::json::parse(readFile(fs::path(args[1]) / "summary.json"));
      bool memoryOnly = true;
      int warnings = 0;
      for (const auto& payload : done.at("payloads").as_array()) {
        for (const auto& f : payload.at("findings").as_array()) {
          if (f.at("severity") != "warning") continue;
          ++warnings;
          memoryOnly = memoryOnly && f.at("code") == "memory";
        }
      }
      EXPECT_TRUE(memoryOnly) << run.out;
      const bool strict = std::find(args.begin(), args.end(), "--strict") != args.end();
      if (strict && warnings > 0) expected = 1;
    }
    EXPECT_EQ(run.status, expected) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
  }
  // The crashed review's documents say that it could not run.
  const auto summary = boost::json::parse(readFile(dir.path() / "review7/summary.json"));
  EXPECT_EQ(summary.at("status"), 2);
  EXPECT_FALSE(summary.at("couldNotRun").as_array().empty());
}

// junit.xml as a CI system reads it: read here with a JUnit parser (junitparser, from
// Debian), not matched as text.
TEST(PreviewJUnitTest, TheReportReadsAsJUnitWithTimesWarningsAndPictures) {
  TempDir dir;
  dir.writeFile("campaign/clean.json",
                R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"}})");
  dir.writeFile("campaign/warning.json", R"({"aps":{"alert":{"body":"B"},"category":"expanded"}})");
  dir.writeFile("campaign/error.json",
                R"({"aps":{"alert":{"title":"T","body":"B"},"category":"Expanded"}})");
  const fs::path out = dir.path() / "review";
  const ProcessRun run = previewInside({"--out", "review", "campaign"}, dir);
  ASSERT_EQ(run.status, 1) << run.out << run.err;

  const std::string reader = R"(
import json, sys
from junitparser import JUnitXml, Failure, TestSuite
xml = JUnitXml.fromfile(sys.argv[1])
suite = xml if isinstance(xml, TestSuite) else next(iter(xml))
cases = []
for case in suite:
    cases.append({
        "name": case.name, "time": case.time,
        "failures": [r.type for r in case.result if isinstance(r, Failure)],
        "properties": [p.name for p in case.properties()] if hasattr(case, "properties") else [],
        "out": case.system_out or ""})
print(json.dumps({"tests": suite.tests, "failures": suite.failures, "time": suite.time,
                  "timestamp": suite.timestamp, "cases": cases}))
)";
  // junitparser 2 reads a case's properties through the element itself.
  const std::string properties = R"(
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    print(case.get("name"), *[p.get("name") for p in case.iter("property")])
)";
  // Debian's python3, whose packages junitparser is one of (a python3 earlier on PATH may
  // be another installation).
  const ProcessRun parsed =
      runProgram("/usr/bin/python3", {"-c", reader, (out / "junit.xml").string()}, dir.path());
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  const auto report = boost::json::parse(parsed.out);
  EXPECT_EQ(report.at("tests"), 3);
  EXPECT_EQ(report.at("failures"), 1);
  EXPECT_GT(report.at("time").to_number<double>(), 0.0);
  EXPECT_THAT(std::string(report.at("timestamp").as_string()),
              ::testing::MatchesRegex("[0-9-]+T[0-9:]+"));
  std::set<std::string> names;
  for (const auto& c : report.at("cases").as_array()) {
    const std::string name(c.at("name").as_string());
    SCOPED_TRACE(name);
    names.insert(name);
    EXPECT_GT(c.at("time").to_number<double>(), 0.0);
    const std::string systemOut(c.at("out").as_string());
    // Each case's pictures, as GitLab and Jenkins read attachments: below where the
    // review ran, so relative to it.
    EXPECT_THAT(systemOut, HasSubstr("[[ATTACHMENT|review/"));
    EXPECT_THAT(systemOut, HasSubstr("/iphone-15-dark/notification.png]]"));
    if (name == "campaign/error.json") {
      EXPECT_EQ(c.at("failures"), boost::json::array{"category"});
    } else {
      EXPECT_TRUE(c.at("failures").as_array().empty());
    }
    if (name == "campaign/warning.json") {
      EXPECT_THAT(
          systemOut,
          HasSubstr("warning: the alert has no title: the banner shows no title line [no-title]"));
    }
  }
  // Names as given on the command line, relative to where the review ran.
  EXPECT_EQ(names, (std::set<std::string>{"campaign/clean.json", "campaign/error.json",
                                          "campaign/warning.json"}));
  const ProcessRun listed =
      runProgram("/usr/bin/python3", {"-c", properties, (out / "junit.xml").string()}, dir.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::string listedProperties = listed.out;
  if (kSanitized) {
    for (std::size_t at; (at = listedProperties.find(" warning memory")) != std::string::npos;) {
      listedProperties.erase(at, std::strlen(" warning memory"));
    }
  }
  EXPECT_THAT(listedProperties, HasSubstr("campaign/warning.json warning no-title"));
  EXPECT_THAT(listedProperties, Not(HasSubstr("campaign/clean.json warning")));
}

}  // namespace
