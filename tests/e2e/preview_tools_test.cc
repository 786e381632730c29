// scripts/preview (the campaign review) and the NotificationBanner tool, run as a person
// runs them: the script on payload files and folders (its own loopback server serves a
// payload's {{PORT}} URLs from the payload's folder), the tool on the service program's
// real --result. The pictures are read back with cairo; the findings are checked in
// summary.json against what each payload does wrong, with their severities and the exit
// status that CI reads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/review_environment.h"
#include "tests/platform/render/picture_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kPreview = fs::path(NE_SOURCE_DIR) / "scripts/preview";
const fs::path kBanner = fs::path(NE_BINARY_DIR) / "NotificationBanner";

ProcessRun preview(const std::vector<std::string>& args, const TempDir& dir) {
  return runProgram(kPreview, args, dir.path(), std::nullopt,
                    {"NE_BUILD_DIR=" NE_BINARY_DIR, "NE_NO_BUILD=1", e2e::cacheHome(dir.path())});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory really does take the service program over the device's
// budget, and the review rightly says so: that one warning is not the payload's.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Finding {
  std::string severity, code, message;
};

// The findings of summary.json's payload `index`, less the sanitizer's memory warning.
std::vector<Finding> findingsOf(const boost::json::value& summary, std::size_t index) {
  std::vector<Finding> found;
  for (const auto& f : summary.at("payloads").at(index).at("findings").as_array()) {
    Finding finding{std::string(f.at("severity").as_string()),
                    std::string(f.at("code").as_string()),
                    std::string(f.at("message").as_string())};
    if (kSanitized && finding.code == "memory") continue;
    found.push_back(finding);
  }
  return found;
}

std::set<std::string> codesOf(const std::vector<Finding>& findings, const std::string& severity) {
  std::set<std::string> codes;
  for (const auto& f : findings) {
    if (f.severity == severity) codes.insert(f.code);
  }
  return codes;
}

boost::json::value readSummary(const fs::path& out) {
  return boost::json::parse(readFile(out / "summary.json"));
}

TEST(PreviewScriptTest, AnExampleCampaignGivesEveryDevicesPicturesTheTraceAndNoFinding) {
  TempDir dir;
  const fs::path out = dir.path() / "review";
  // The bundle is reviewed on its own, outside an app: the writer names the app.
  const ProcessRun run =
      preview({"--out", out.string(), "--app-name", "Garden Shop",
               (fs::path(NE_SOURCE_DIR) / "examples/garden-campaign.json").string()},
              dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // One payload: its trace on the terminal, as before the review.
  EXPECT_THAT(run.out, HasSubstr("[quorvex] Attachment type is jpg"));
  const auto summary = readSummary(out);
  EXPECT_TRUE(findingsOf(summary, 0).empty()) << run.out;
  EXPECT_EQ(summary.at("status"), 0);

  const auto& devices = summary.at("devices").as_array();
  const auto& appearances = summary.at("appearances").as_array();
  ASSERT_EQ(devices.size(), 3u);
  const auto& pictures = summary.at("payloads").at(0).at("pictures").as_array();
  EXPECT_EQ(pictures.size(), devices.size() * appearances.size() * 2);
  for (const auto& device : devices) {
    const std::string slug(device.at("slug").as_string());
    SCOPED_TRACE(slug);
    const double width = device.at("width").to_number<double>();
    const double scale = device.at("scale").to_number<double>();
    const fs::path screen = out / "garden-campaign" / (slug + "-light");
    const Pixels notification(screen / "notification.png");
    EXPECT_EQ(notification.width(), static_cast<int>(width * scale));
    const Pixels banner(screen / "banner.png");
    EXPECT_EQ(banner.width(), static_cast<int>(width * scale));
    // The banner's thumbnail is the downloaded sunflower: its sky blue is in the picture.
    EXPECT_GT(banner.count(banner.all(),
                           [](const auto& p) {
                             return p.near({120, 180, 215, 255}, 30);
                           }),
              200);
    // Each screen's render report: the expanded body is shown whole on every device.
    const auto report = boost::json::parse(readFile(screen / "notification.json"));
    EXPECT_EQ(report.at("device").as_string(), slug);
    bool sawBody = false;
    bool sawApp = false;
    for (const auto& label : report.at("labels").as_array()) {
      if (label.at("name") == "app") {
        sawApp = true;
        EXPECT_EQ(label.at("shown"), "Garden Shop");
      }
      if (label.at("name") != "contentLabel") continue;
      sawBody = true;
      EXPECT_EQ(label.at("cut"), false);
    }
    EXPECT_TRUE(sawBody);
    EXPECT_TRUE(sawApp) << "the header names the app";
  }
  // The content program ran once for every screen: one --result for the payload.
  const auto content = boost::json::parse(readFile(out / "garden-campaign/content-result.json"));
  EXPECT_EQ(content.at("states").at(0).at("backgroundImage").at("image"), "bg_woman_pt");
  EXPECT_TRUE(content.at("constraintsNotLaidOut").as_array().empty());
  const auto service = boost::json::parse(readFile(out / "garden-campaign/service-result.json"));
  EXPECT_EQ(service.at("displayed").at("attachments").as_array().size(), 1u);
  EXPECT_THAT(readFile(out / "garden-campaign/service.stdout.txt"),
              HasSubstr("[quorvex] Push with mutable content received."));
  EXPECT_THAT(readFile(out / "junit.xml"), HasSubstr("tests=\"1\" failures=\"0\""));
  EXPECT_THAT(readFile(out / "index.html"),
              HasSubstr("garden-campaign/iphone-15-light/notification.png"));
}

// One payload that does something wrong, and what the review finds in it. The cases are
// tests of their own (each runs the whole review), so that CTest runs them side by side.
struct ProblemCase {
  const char* name;   // the test's name
  const char* label;  // what the payload does wrong
  std::string payload;
  std::set<std::string> errors;
  std::set<std::string> warnings;
  const char* says;  // in some finding's message
};

std::string overTheAPNsSize() {
  boost::json::array items;
  for (int i = 0; i < 250; ++i) items.emplace_back("Item " + std::to_string(i) + " of the list");
  return boost::json::serialize(
      boost::json::object{{"aps", {{"alert", {{"body", "Many things"}}}, {"category", "expanded"}}},
                          {"extendedNotificationData", items}});
}

const ProblemCase kProblemCases[] = {
    {"OverTheAPNsSize",
     "over the APNs size, no mutable-content, no title, a long body",
     overTheAPNsSize(),
     {"payload-size"},
     {"no-title", "expanded-body-cut"},
     "over the 4096 bytes APNs accepts"},
    {"PlainHttpAndARefusedType",
     "plain http to a named host, a type the platform refuses",
     R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1,"category":"expanded"},)"
     R"("ab":{"att":{"url":"http://media.example.com/a.webp","type":"webp"}}})",
     {"ats-blocked", "attachment-type"},
     {},
     "App Transport Security blocks"},
    {"AnAttachmentOverTheSizeLimit",
     "an attachment over the size limit, no category (which is only an info)",
     R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1},)"
     R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/huge.png","type":"png"}}})",
     {"no-attachment"},
     {},
     "over the platform's 10.0 MiB limit for image"},
    {"MutableContentWrittenAsTrue",
     "mutable-content written as true, no attachment asked for",
     R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":true,"category":"expanded"}})",
     {},
     {"mutable-content-form"},
     "is true, not the number 1"},
    {"NoAlert",
     "no alert at all",
     R"({"aps":{"mutable-content":1,"category":"expanded"}})",
     {"no-alert"},
     {},
     "has no alert"},
};

class PreviewProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PreviewProblemTest, EachProblemOfAPayloadIsFoundWithItsSeverity) {
  const ProblemCase& c = GetParam();
  SCOPED_TRACE(c.label);
  TempDir dir;
  // An 11 MiB file that begins like a PNG: over the 10 MiB limit for pictures.
  dir.writeSparseFile("media/huge.png", std::string("\x89PNG\r\n\x1a\n", 8), 11u << 20);
  const fs::path payload = dir.writeFile("payload.json", c.payload);
  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), payload.string()}, dir);
  // An error stops the campaign: CI reads the status.
  ASSERT_EQ(run.status, c.errors.empty() ? 0 : 1) << run.out << run.err;
  const auto summary = readSummary(out);
  const auto found = findingsOf(summary, 0);
  EXPECT_EQ(codesOf(found, "error"), c.errors) << run.out;
  EXPECT_EQ(codesOf(found, "warning"), c.warnings) << run.out;
  EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const Finding& f) {
    return f.message.find(c.says) != std::string::npos;
  })) << run.out;
  // The terminal names each finding with its severity.
  for (const auto& f : found) EXPECT_THAT(run.out, HasSubstr(f.severity + ": " + f.message));
  if (c.warnings.count("mutable-content-form") != 0) {
    // --strict makes the warning stop the campaign too.
    const ProcessRun strict = preview({"--strict", "--out", out.string(), payload.string()}, dir);
    EXPECT_EQ(strict.status, 1) << strict.out;
    EXPECT_THAT(readFile(out / "junit.xml"), HasSubstr("failures=\"1\""));
  }
}

std::string problemName(const ::testing::TestParamInfo<ProblemCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Problems, PreviewProblemTest, ::testing::ValuesIn(kProblemCases),
                         problemName);

// The findings come from the programs' records and statuses, never from log text, so a
// payload whose texts read like the platform's own errors finds nothing it did not do.
TEST(PreviewScriptTest, APayloadsTextsCannotRaiseOrHideAFinding) {
  TempDir dir;
  dir.writeFile("media/sunflower.jpg",
                readFile(fs::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg"));
  const std::string forged =
      R"(App Transport Security blocks plain http to this host; use https.\u2028)"
      R"([quorvex] The file is larger than the download limit.\n peak memory above the )"
      R"(device's budget; not handed to the extension)";
  const struct {
    const char* label;
    std::string type;
    std::set<std::string> errors;
  } kCases[] = {
      {"a supported type, the forged texts in the title and body", "jpg", {}},
      {"the forged texts in the type itself", "jpg\u2028" + forged, {"attachment-type"}},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string payload =
        R"({"aps":{"alert":{"title":")" + forged + R"(","body":")" + forged +
        R"("},"mutable-content":1,"category":"expanded"},)"
        R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/sunflower.jpg","type":")" +
        c.type + R"("}}})";
    const fs::path file = dir.writeFile("forged-" + std::to_string(n) + ".json", payload);
    const fs::path out = dir.path() / ("forged-" + std::to_string(n++));
    const ProcessRun run = preview({"--out", out.string(), file.string()}, dir);
    ASSERT_EQ(run.status, c.errors.empty() ? 0 : 1) << run.out << run.err;
    const auto found = findingsOf(readSummary(out), 0);
    EXPECT_EQ(codesOf(found, "error"), c.errors) << run.out;
    // The forged texts are long, and the device really does cut them; where the renderer
    // draws their line separator, it reports it as a glyph it lacks. Those are the only
    // warnings, and none of the ones their words imitate (memory, a download's size).
    std::set<std::string> warnings = codesOf(found, "warning");
    warnings.erase("missing-glyph");
    EXPECT_EQ(warnings,
              (std::set<std::string>{"banner-title-cut", "banner-body-cut", "expanded-title-cut"}))
        << run.out;
    // The forged separator cannot start a line of its own in what the review prints.
    EXPECT_THAT(run.out.substr(run.out.find(file.string() + ": title")),
                Not(HasSubstr("\xE2\x80\xA8")));
  }
}

TEST(PreviewScriptTest, FoldersAndApnsFilesMakeOneReviewWithAPagePerPayload) {
  TempDir dir;
  dir.writeFile("campaign/a.json",
                R"({"aps":{"alert":{"title":"A","body":"a"},"category":"expanded"}})");
  dir.writeFile("campaign/nested/a.json",
                R"({"aps":{"alert":{"title":"B","body":"b"},"category":"Expanded"}})");
  dir.writeFile("campaign/test.apns",
                R"({"Simulator Target Bundle":"com.example.app",)"
                R"("aps":{"alert":{"title":"C","body":"c"},"category":"expanded"}})");
  dir.writeFile("campaign/notes.txt", "not a payload");
  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), (dir.path() / "campaign").string()}, dir);
  // nested/a.json's category misses the content extension's only by its case: an error.
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const auto summary = readSummary(out);
  const auto& payloads = summary.at("payloads").as_array();
  ASSERT_EQ(payloads.size(), 3u) << run.out;
  EXPECT_EQ(summary.at("totals").at("errors"), 1);
  std::set<std::string> folders;
  for (const auto& p : payloads) folders.insert(std::string(p.at("folder").as_string()));
  EXPECT_EQ(folders.size(), 3u);  // the two a.json get folders of their own
  // A folder's own payloads first, then its subfolders'; the .apns file's simulator key is
  // not delivered.
  ASSERT_THAT(std::string(payloads.at(1).at("name").as_string()), HasSubstr("test.apns"));
  const std::string apnsFolder(payloads.at(1).at("folder").as_string());
  EXPECT_THAT(readFile(out / apnsFolder / "payload.json"),
              Not(HasSubstr("Simulator Target Bundle")));
  EXPECT_THAT(readFile(out / apnsFolder / "payload.json"), HasSubstr("\"title\":\"C\""));
  EXPECT_EQ(payloads.at(1).at("errors"), 0);
  EXPECT_EQ(payloads.at(2).at("errors"), 1);
  EXPECT_THAT(readFile(out / "junit.xml"), HasSubstr("tests=\"3\" failures=\"1\""));
  // Not a terminal: no progress line.
  EXPECT_THAT(run.err, Not(HasSubstr("reviewed")));
}

// A bundle whose catalogue lacks the body's colour: the content extension stops on a fatal
// configuration fault wherever a body is shown, and the review says so as an error.
TEST(PreviewScriptTest, AFatalConfigurationFaultOfTheContentExtensionIsAnError) {
  TempDir dir;
  const fs::path build = dir.makeDirectory("build");
  const fs::path built(NE_BINARY_DIR);
  fs::copy(built / "ExpandedViewExtension.appex", build / "ExpandedViewExtension.appex",
           fs::copy_options::recursive);
  fs::remove_all(build /
                 "ExpandedViewExtension.appex/Assets.xcassets/sunflowerYellowThree.colorset");
  fs::create_directory_symlink(built / "AttachmentServiceExtension.appex",
                               build / "AttachmentServiceExtension.appex");
  fs::create_symlink(built / "NotificationBanner", build / "NotificationBanner");
  const fs::path payload = dir.writeFile(
      "body.json", R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"},)"
                   R"("extendedNotificationData":["One","Two"]})");
  const fs::path out = dir.path() / "review";
  const ProcessRun run =
      runProgram(kPreview, {"--out", out.string(), payload.string()}, dir.path(), std::nullopt,
                 {"NE_BUILD_DIR=" + build.string(), "NE_NO_BUILD=1", e2e::cacheHome(dir.path())});
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const auto found = findingsOf(readSummary(out), 0);
  EXPECT_EQ(codesOf(found, "error"), std::set<std::string>{"content-failed"}) << run.out;
  EXPECT_THAT(run.out, HasSubstr("fatal configuration fault: it ended by SIGABRT"));
}

TEST(PreviewScriptTest, BadArgumentsAreUsageAndInputErrors) {
  TempDir dir;
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* says;
  } kCases[] = {
      {"no payload", {}, 64, "Usage: scripts/preview"},
      // The review cannot run: not a verdict on any payload.
      {"no such file", {(dir.path() / "none.json").string()}, 2, "no such file or folder"},
      {"a folder without payloads", {dir.makeDirectory("empty").string()}, 2, "holds no"},
      {"a bad --jobs", {"--jobs", "0", "x.json"}, 64, "--jobs"},
      {"an output folder where a file is",
       {"--out", dir.writeFile("taken", "").string(),
        (fs::path(NE_SOURCE_DIR) / "examples/expanded-male.json").string()},
       73,
       "cannot be made"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = preview(c.args, dir);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
}

TEST(NotificationBannerToolTest, BadInputsAndOutputsAreClearErrors) {
  TempDir dir;
  const fs::path good = dir.writeFile(
      "result.json", R"({"displayed":{"title":"T","subtitle":"","body":"B","attachments":[]}})");
  const fs::path fifo = dir.path() / "result.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* label;
    std::vector<std::string> args;
    int status;
    const char* says;
  } kCases[] = {
      {"no options", {}, 64, "--result"},
      {"no such result",
       {"--result", (dir.path() / "none.json").string(), "--output", "b.png"},
       66,
       "none.json: cannot be read: No such file or directory"},
      // A FIFO would block the read for good: refused before a byte is read.
      {"a FIFO for a result",
       {"--result", fifo.string(), "--output", "b.png"},
       66,
       ": cannot be read: it is a FIFO, not a regular file"},
      {"not JSON",
       {"--result", dir.writeFile("bad.json", "{").string(), "--output", "b.png"},
       65,
       "bad.json:1:2: is not valid JSON (incomplete JSON)"},
      {"not a service result",
       {"--result", dir.writeFile("other.json", R"({"states":[]})").string(), "--output", "b.png"},
       65,
       "other.json: displayed: expected an object (the content shown, in every result of "
       "AttachmentServiceExtension), but the key is missing"},
      {"an output in no folder",
       {"--result", good.string(), "--output", (dir.path() / "no/b.png").string()},
       73,
       "No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = runProgram(kBanner, c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  const ProcessRun run =
      runProgram(kBanner, {"--result", good.string(), "--output", (dir.path() / "b.png").string()},
                 dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Pixels(dir.path() / "b.png").width(), 750);
}

// A picture within the attachment limits is drawn whatever its pixel count, decoded at the
// thumbnail's size within the banner's memory bound; what cannot be drawn is a tile, and
// the report's "thumbnail" says why.
TEST(NotificationBannerToolTest, HugePicturesAreDrawnWithinTheMemoryBound) {
  TempDir dir;
  // Each picture's left half red and its right half blue.
  const auto twoColours = [](int width, int channels) {
    return [width, channels](int, unsigned char* samples) {
      for (int x = 0; x < width; ++x) {
        unsigned char* pixel = samples + static_cast<std::ptrdiff_t>(channels) * x;
        pixel[0] = x < width / 2 ? 255 : 0;
        pixel[1] = 0;
        pixel[2] = x < width / 2 ? 0 : 255;
        if (channels == 4) pixel[3] = 255;
      }
    };
  };
  // 16384 x 16384 (the largest side drawn), and the 12000 x 8000 of a camera's picture.
  const fs::path hugeJPEG = dir.path() / "huge.jpg";
  platform::testing::writeJPEG(hugeJPEG, 16384, 16384, twoColours(16384, 3));
  const fs::path cameraJPEG = dir.path() / "camera.jpg";
  platform::testing::writeJPEG(cameraJPEG, 12000, 8000, twoColours(12000, 3));
  const fs::path cameraPNG = dir.path() / "camera.png";
  platform::testing::writePNGRows(cameraPNG, 12000, 8000, twoColours(12000, 3));
  const fs::path widePNG = dir.path() / "wide.png";
  platform::testing::writePNGRows(widePNG, 5000, 3000, twoColours(5000, 3));
  // Adam7's passes come out of order: the reduction sums them over the whole thumbnail.
  const fs::path interlacedPNG = dir.path() / "interlaced.png";
  platform::testing::writePNGRows(interlacedPNG, 6000, 4000, twoColours(6000, 4), /*alpha=*/true,
                                  /*interlaced=*/true);
  const fs::path progressiveJPEG = dir.path() / "progressive.jpg";
  platform::testing::writeJPEG(progressiveJPEG, 4096, 4096, twoColours(4096, 3),
                               /*progressive=*/true);
  // A PNG whose header says 16384 x 16384 over another picture's data: its checksum fails.
  std::string png = readFile(fs::path(NE_SOURCE_DIR) /
                             "bundles/ExpandedViewExtension/Assets.xcassets/bg_man_pt.imageset/"
                             "bg_man_pt@2x.png");
  std::string corrupt = png;
  corrupt.replace(16, 8, std::string("\x00\x00\x40\x00\x00\x00\x40\x00", 8));
  const fs::path corruptPNG = dir.writeFile("corrupt.png", corrupt);
  std::string wider = png;
  wider.replace(16, 4, std::string("\x00\x00\x4E\x20", 4));  // 20000 wide
  const fs::path widerPNG = dir.writeFile("wider.png", wider);

  // The thumbnail's square, 44 x 44 points at the right of the card's second line.
  constexpr int kLeft = 2 * (375 - 8 - 12 - 44);
  constexpr int kTop = 2 * (8 + 12 + 20);
  const RGBA kTile{209, 209, 214, 255};
  const struct {
    const char* label;
    fs::path file;
    const char* type;
    const char* problem;  // null: drawn
  } kCases[] = {
      {"a 16384 x 16384 JPEG", hugeJPEG, "public.jpeg", nullptr},
      {"a 12000 x 8000 JPEG", cameraJPEG, "public.jpeg", nullptr},
      {"a 12000 x 8000 PNG", cameraPNG, "public.png", nullptr},
      {"a 5000 x 3000 PNG", widePNG, "public.png", nullptr},
      {"an interlaced 6000 x 4000 PNG", interlacedPNG, "public.png", nullptr},
      {"a progressive JPEG too large to decode", progressiveJPEG, "public.jpeg",
       "is not valid JPEG (needs more than 24 MiB to decode (a progressive JPEG this large is "
       "not drawn))"},
      {"a corrupt PNG", corruptPNG, "public.png", "is not valid PNG (IHDR: CRC error)"},
      {"a side beyond any real picture", widerPNG, "public.png",
       "expected a picture of at most 16384 pixels a side, not 20000x600"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    boost::json::object attachment{
        {"identifier", "a"}, {"url", "file://" + c.file.string()}, {"type", c.type}};
    boost::json::object displayed{{"title", "Big"},
                                  {"subtitle", ""},
                                  {"body", "A large picture."},
                                  {"attachments", boost::json::array{attachment}}};
    const fs::path result = dir.writeFile(
        "result.json", boost::json::serialize(boost::json::object{{"displayed", displayed}}));
    const fs::path banner = dir.path() / "banner.png";
    const fs::path report = dir.path() / "banner.json";
    const ProcessRun run = runProgram(
        kBanner, {"--result", result.string(), "--output", banner.string(), "--report", report.string()},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    if (!kSanitized) {
      // The banner's bound: the thumbnail is decoded at its size, a row of the file at a time.
      EXPECT_LT(run.peakMemoryBytes, 64LL << 20);
    }
    const Pixels pixels(banner);
    const boost::json::object thumbnail =
        boost::json::parse(readFile(report)).as_object().at("thumbnail").as_object();
    EXPECT_EQ(thumbnail.at("type"), c.type);
    if (c.problem == nullptr) {
      EXPECT_THAT(run.err, Not(HasSubstr("is not drawn")));
      EXPECT_EQ(thumbnail.at("shows"), "picture");
      EXPECT_TRUE(thumbnail.at("problem").is_null());
      // Aspect fill: red at the left of the square, blue at its right.
      EXPECT_TRUE(pixels.at(kLeft + 20, kTop + 44).near(RGBA{255, 0, 0, 255}, 40));
      EXPECT_TRUE(pixels.at(kLeft + 68, kTop + 44).near(RGBA{0, 0, 255, 255}, 40));
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.problem));
      EXPECT_THAT(run.err, HasSubstr(c.file.string()));
      EXPECT_EQ(thumbnail.at("shows"), "tile");
      // The reason, without the download's own file name.
      EXPECT_EQ(thumbnail.at("problem"), c.problem);
      EXPECT_TRUE(pixels.at(kLeft + 20, kTop + 20).near(kTile, 3));
    }
  }
}

}  // namespace
