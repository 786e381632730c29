// scripts/preview and the NotificationBanner tool, run as a person runs them: the script on
// payload files (its own loopback server serves a payload's {{PORT}} URLs from the
// payload's folder), the tool on the service program's real --result. The pictures are
// read back with cairo; the warnings are checked against what each payload does wrong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <algorithm>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kPreview = fs::path(NE_SOURCE_DIR) / "scripts/preview";
const fs::path kBanner = fs::path(NE_BINARY_DIR) / "NotificationBanner";

ProcessRun preview(const fs::path& payload, const fs::path& out, const TempDir& dir) {
  return runProgram(kPreview, {payload.string(), out.string()}, dir.path(), std::nullopt,
                    {"NE_BUILD_DIR=" NE_BINARY_DIR, "NE_NO_BUILD=1"});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory really does take the service program over the device's
// budget, and the script rightly says so: that one warning is not the payload's.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The warnings section of the script's output.
std::string warnings(const std::string& out) {
  const std::size_t at = out.find("Warnings");
  return at == std::string::npos ? std::string() : out.substr(at);
}

TEST(PreviewScriptTest, AnExampleCampaignGivesBothPicturesTheTracesAndNoWarning) {
  TempDir dir;
  const fs::path out = dir.path() / "preview";
  const ProcessRun run =
      preview(fs::path(NE_SOURCE_DIR) / "examples/garden-campaign.json", out, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("[quorvex] Attachment type is jpg"));
  if (kSanitized && warnings(run.out).find("peak memory") != std::string::npos) {
    EXPECT_THAT(warnings(run.out), HasSubstr("Warnings (1):"));
  } else {
    EXPECT_EQ(warnings(run.out), "Warnings: none\n");
  }

  const Pixels expanded(out / "expanded.png");
  EXPECT_EQ(expanded.width(), 750);
  EXPECT_EQ(expanded.height(), 600);
  const Pixels banner(out / "banner.png");
  EXPECT_EQ(banner.width(), 750);
  // The banner's thumbnail is the downloaded sunflower: its sky blue is in the picture.
  EXPECT_GT(banner.count(banner.all(),
                         [](const auto& p) {
                           return p.near({120, 180, 215, 255}, 30);
                         }),
            200);

  const auto service = boost::json::parse(readFile(out / "service-result.json"));
  EXPECT_EQ(service.at("displayed").at("attachments").as_array().size(), 1u);
  EXPECT_THAT(readFile(out / "service.stdout.txt"),
              HasSubstr("[quorvex] Push with mutable content received."));
  const auto content = boost::json::parse(readFile(out / "content-result.json"));
  EXPECT_EQ(content.at("states").at(0).at("backgroundImage").at("image"), "bg_woman_pt");
  EXPECT_EQ(content.at("states").at(0).at("contentLabel").at("truncated"), false);
}

TEST(PreviewScriptTest, EachProblemOfAPayloadIsWarnedAbout) {
  TempDir dir;
  // An 11 MiB file that begins like a PNG: over the 10 MiB limit for pictures.
  dir.writeSparseFile("media/huge.png", std::string("\x89PNG\r\n\x1a\n", 8), 11u << 20);
  std::vector<std::string> manyItems;
  for (int i = 0; i < 250; ++i) manyItems.push_back("Item " + std::to_string(i) + " of the list");
  boost::json::array items;
  for (const auto& item : manyItems) items.emplace_back(item);

  const struct {
    const char* label;
    std::string payload;
    std::vector<std::string> warned;
    std::vector<std::string> notWarned;
  } kCases[] = {
      {"over the APNs size, no mutable-content, no title, a long body",
       boost::json::serialize(boost::json::object{
           {"aps", {{"alert", {{"body", "Many things"}}}, {"category", "expanded"}}},
           {"extendedNotificationData", items}}),
       {"over the 4096 bytes APNs accepts", "mutable-content is not the number 1",
        "the alert has no title", "does not fit its label"},
       {"no body", "App Transport Security"}},
      {"plain http to a named host, a type the platform refuses",
       R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1,"category":"expanded"},)"
       R"("ab":{"att":{"url":"http://media.example.com/a.webp","type":"webp"}}})",
       {"App Transport Security blocks", "\"webp\" is not one the platform accepts"},
       {"mutable-content", "over the 4096", "no title"}},
      {"an attachment over the size limit, no category",
       R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1},)"
       R"("ab":{"att":{"url":"http://127.0.0.1:{{PORT}}/media/huge.png","type":"png"}}})",
       {"over the platform's 10.0 MiB limit for image", "aps.category is not the expanded view's"},
       {"App Transport Security", "not one the platform accepts"}},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path payload = dir.writeFile("payload-" + std::to_string(n) + ".json", c.payload);
    const fs::path out = dir.path() / ("preview-" + std::to_string(n++));
    const ProcessRun run = preview(payload, out, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string said = warnings(run.out);
    for (const auto& warning : c.warned) EXPECT_THAT(said, HasSubstr(warning));
    for (const auto& warning : c.notWarned) EXPECT_THAT(said, Not(HasSubstr(warning)));
    EXPECT_TRUE(fs::exists(out / "banner.png"));
    EXPECT_TRUE(fs::exists(out / "expanded.png"));
  }
}

// The warnings come from the programs' records and statuses, never from log text, so a
// payload whose texts read like the platform's own errors warns of nothing it did not do.
TEST(PreviewScriptTest, APayloadsTextsCannotRaiseOrHideAWarning) {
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
    std::vector<std::string> warned;
  } kCases[] = {
      {"a supported type, the forged texts in the title and body", "jpg", {}},
      {"the forged texts in the type itself", "jpg\u2028" + forged,
       {"is not one the platform accepts"}},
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
    const ProcessRun run = preview(file, out, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::string said = warnings(run.out);
    if (kSanitized && said.find("peak memory") != std::string::npos) {
      said = said.substr(0, said.find("  - the service extension's peak memory"));
    }
    for (const auto& warning : c.warned) EXPECT_THAT(said, HasSubstr(warning));
    // Each warning as its line begins: a warning may quote the payload's text.
    for (const char* never : {"is plain http to a named host",
                              "- the attachment is larger than the download limit",
                              "- the service extension's peak memory", "- aps.category",
                              "- the service extension did not hand back"}) {
      EXPECT_THAT(said, Not(HasSubstr(never)));
    }
    // Exactly the warnings expected: each is one line of the section.
    EXPECT_EQ(static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n')),
              c.warned.empty() ? 1u : c.warned.size() + 1)
        << said;
    // The forged separator cannot start a line of its own in the report.
    EXPECT_THAT(run.out.substr(run.out.find("Device shows")), Not(HasSubstr("\xE2\x80\xA8")));
  }
}

TEST(NotificationBannerToolTest, BadInputsAndOutputsAreClearErrors) {
  TempDir dir;
  const fs::path good = dir.writeFile(
      "result.json", R"({"displayed":{"title":"T","subtitle":"","body":"B","attachments":[]}})");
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
       "cannot be read"},
      {"not JSON",
       {"--result", dir.writeFile("bad.json", "{").string(), "--output", "b.png"},
       65,
       "not JSON"},
      {"not a service result",
       {"--result", dir.writeFile("other.json", R"({"states":[]})").string(), "--output", "b.png"},
       65,
       "\"displayed\""},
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

}  // namespace
