// scripts/preview's approved pictures, run as a person runs them: --approve writes a set from
// a review of example payloads, the test changes the set on disk the way time changes a
// look (a picture of the other appearance, of another size, one missing, one of a device
// the table no longer has, a payload no longer reviewed), and --baseline must find each
// change, name it, show it and attach it. Last, examples/ itself against its approved set:
// a change of the extensions' look fails here until it is approved.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/review_environment.h"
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
const fs::path kExamples = fs::path(NE_SOURCE_DIR) / "examples";
const std::string kGarden = (kExamples / "garden-campaign.json").string();
const std::string kFemale = (kExamples / "expanded-female.json").string();
constexpr const char* kManifest = "approved-pictures.manifest";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory takes the service program over the device's budget, and the
// review rightly says so: that one warning is not the payload's.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

ProcessRun preview(const std::vector<std::string>& args, const TempDir& dir) {
  return runProgram(kPreview, args, dir.path(), std::nullopt,
                    {"NE_BUILD_DIR=" NE_BINARY_DIR, "NE_NO_BUILD=1", e2e::cacheHome(dir.path())});
}

boost::json::value readJSON(const fs::path& file) { return boost::json::parse(readFile(file)); }

struct Finding {
  std::string severity, code, message;
  boost::json::value json;
};

// The approved pictures' findings of every payload of a review (picture-*).
std::vector<Finding> pictureFindings(const boost::json::value& summary) {
  std::vector<Finding> found;
  for (const auto& payload : summary.at("payloads").as_array()) {
    for (const auto& f : payload.at("findings").as_array()) {
      const std::string code(f.at("code").as_string());
      if (code.rfind("picture-", 0) != 0) continue;
      found.push_back({std::string(f.at("severity").as_string()), code,
                       std::string(f.at("message").as_string()), f});
    }
  }
  return found;
}

std::string listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const auto& f : findings) text += f.severity + " " + f.code + ": " + f.message + "\n";
  return text;
}

const Finding* findingWith(const std::vector<Finding>& findings, const std::string& code,
                           const std::string& says) {
  for (const auto& f : findings) {
    if (f.code == code && f.message.find(says) != std::string::npos) return &f;
  }
  return nullptr;
}

void copyOver(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

TEST(PreviewBaselineTest, ApprovingThenComparingGivesNoFindingAndTheSetHoldsPicturesOnly) {
  TempDir dir;
  const fs::path approved = dir.path() / "approved";
  const ProcessRun first = preview({"--out", (dir.path() / "first").string(), "--approve",
                                    approved.string(), kGarden, kFemale}, dir);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("Approved 24 picture(s) of 2 payload(s)"));

  // Pictures and the manifest, nothing of the programs' other files.
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(approved)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), approved);
    if (relative == kManifest) continue;
    EXPECT_EQ(relative.extension(), ".png") << relative;
    EXPECT_EQ(std::distance(relative.begin(), relative.end()), 3) << relative;
    ++pictures;
  }
  EXPECT_EQ(pictures, 24);
  const auto manifest = readJSON(approved / kManifest);
  EXPECT_EQ(manifest.at("version"), 1);
  const auto& contexts = manifest.at("contexts").as_object();
  ASSERT_EQ(contexts.size(), 1u);
  const auto& context = contexts.begin()->value();
  EXPECT_EQ(context.at("devices").as_array().size(), 3u);
  EXPECT_FALSE(context.at("fonts").as_array().empty());
  EXPECT_TRUE(context.at("build").at("libraries").as_object().contains("pango"));
  const auto& payloads = manifest.at("payloads").as_array();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads.at(0).at("folder"), "expanded-female");
  EXPECT_EQ(payloads.at(1).at("folder"), "garden-campaign");
  EXPECT_EQ(payloads.at(1).at("pictures").as_array().size(), 12u);
  EXPECT_EQ(payloads.at(1).at("context"), contexts.begin()->key());

  const fs::path out = dir.path() / "again";
  const ProcessRun again = preview({"--out", out.string(), "--baseline", approved.string(),
                                    kGarden, kFemale}, dir);
  EXPECT_EQ(again.status, first.status) << again.out << again.err;
  const auto summary = readJSON(out / "summary.json");
  EXPECT_EQ(listed(pictureFindings(summary)), "");
  const auto& totals = summary.at("baseline").at("totals");
  EXPECT_EQ(totals.at("compared"), 24);
  EXPECT_EQ(totals.at("changed"), 0);
  EXPECT_EQ(totals.at("new"), 0);
  EXPECT_EQ(totals.at("gone"), 0);
  EXPECT_THAT(again.out, HasSubstr("24 compared, 0 changed, 0 new, 0 gone"));
  // Each case attaches its pictures, but no approved or diff picture: nothing changed.
  EXPECT_THAT(readFile(out / "junit.xml"), Not(HasSubstr(".approved.png]]")));
  EXPECT_THAT(readFile(out / "junit.xml"), Not(HasSubstr(".diff.png]]")));
}

TEST(PreviewBaselineTest, EachChangeOfTheSetIsFoundNamedShownAndAttached) {
  TempDir dir;
  const fs::path approved = dir.path() / "approved";
  ASSERT_EQ(preview({"--out", (dir.path() / "first").string(), "--approve", approved.string(),
                     kGarden}, dir).status, 0);
  const fs::path garden = approved / "garden-campaign";
  // A real change: the light banner is approved as the dark one looks.
  copyOver(garden / "iphone-15-dark/banner.png", garden / "iphone-15-light/banner.png");
  // Another size: the SE's expanded view approved for the Pro Max.
  copyOver(garden / "iphone-se-3-light/notification.png",
           garden / "iphone-15-pro-max-light/notification.png");
  // New: no approved picture for the SE's dark banner.
  fs::remove(garden / "iphone-se-3-dark/banner.png");
  // Gone: a device the table does not have, and a payload this review does not cover.
  copyOver(garden / "iphone-15-dark/banner.png", garden / "iphone-x-dark/banner.png");
  copyOver(garden / "iphone-15-dark/banner.png", approved / "spring-sale/iphone-15-dark/banner.png");

  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), "--baseline", approved.string(), kGarden}, dir);
  // Changed pictures are warnings: the run passes, and fails with --strict.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto summary = readJSON(out / "summary.json");
  const auto found = pictureFindings(summary);
  SCOPED_TRACE(listed(found));
  // One cause, one finding: the payload's two changed pictures are one picture-changed.
  ASSERT_EQ(found.size(), 3u);

  const Finding* colour = findingWith(found, "picture-changed", "2 picture(s) differ from their approved "
                                      "ones: the banner on iPhone 15 (light), ");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->severity, "warning");
  EXPECT_TRUE(std::regex_search(colour->message, std::regex(R"(: \d+ pixel\(s\), [0-9.]+ % of its pixels, changed)")))
      << colour->message;
  EXPECT_EQ(boost::json::serialize(colour->json.at("devices")), R"(["iPhone 15","iPhone 15 Pro Max"])");
  EXPECT_EQ(colour->json.at("pictures").as_array().size(), 2u);

  // The picture of another size is the largest change.
  const Finding* size = findingWith(found, "picture-changed",
                                    "the largest change is the expanded notification on iPhone 15 Pro Max (light)");
  ASSERT_NE(size, nullptr);
  const Pixels small(garden / "iphone-se-3-light/notification.png");
  const Pixels large(out / "garden-campaign/iphone-15-pro-max-light/notification.png");
  EXPECT_THAT(size->message, HasSubstr("its size changed from " + std::to_string(small.width()) + " x " +
                                       std::to_string(small.height()) + " to " +
                                       std::to_string(large.width()) + " x " +
                                       std::to_string(large.height()) + " pixels"));

  const Finding* fresh = findingWith(found, "picture-new", "the banner on iPhone SE (3rd generation) (dark)");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->severity, "info");
  const Finding* gone = findingWith(found, "picture-gone", "the banner on iphone-x (dark) (its device is not in the device table)");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->severity, "info");
  const auto& review = summary.at("baseline");
  ASSERT_EQ(review.at("findings").as_array().size(), 1u);
  EXPECT_EQ(review.at("findings").at(0).at("code"), "picture-gone");
  EXPECT_THAT(std::string(review.at("findings").at(0).at("message").as_string()),
              HasSubstr("1 payload(s) this review does not cover: spring-sale"));
  EXPECT_EQ(review.at("totals").at("changed"), 2);
  EXPECT_EQ(review.at("totals").at("new"), 1);
  EXPECT_EQ(review.at("totals").at("gone"), 2);
  // Info never counts; the warning does (beside a sanitizer's memory warning, which
  // is the build's, not the payload's).
  int warnings = 0;
  for (const auto& f : summary.at("payloads").at(0).at("findings").as_array()) {
    if (f.at("code") != "memory") warnings += f.at("severity") == "warning" ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(summary.at("payloads").at(0).at("warnings").to_number<int>(),
            warnings + (kSanitized ? 1 : 0));

  // The review's folder holds approved and diff beside the new picture; the diff marks
  // the change in magenta; junit.xml attaches the three of each changed picture.
  const fs::path screen = out / "garden-campaign/iphone-15-light";
  const Pixels diff(screen / "banner.diff.png");
  EXPECT_GT(diff.count(diff.all(), [](const auto& p) { return p.near({255, 0, 180, 255}, 0); }),
            diff.width() * diff.height() / 10);
  EXPECT_EQ(readFile(screen / "banner.approved.png"), readFile(garden / "iphone-15-light/banner.png"));
  const std::string junit = readFile(out / "junit.xml");
  for (const fs::path& file : {screen / "banner.approved.png", screen / "banner.png", screen / "banner.diff.png"}) {
    EXPECT_THAT(junit, HasSubstr("\n[[ATTACHMENT|" + file.string() + "]]")) << junit;
  }
  const std::string page = readFile(out / "index.html");
  EXPECT_THAT(page, HasSubstr(R"(<img class="diff" src="garden-campaign/iphone-15-light/banner.diff.png")"));
  EXPECT_THAT(page, HasSubstr(R"(<input type="range")"));

  const ProcessRun strict = preview({"--strict", "--out", (dir.path() / "strict").string(),
                                     "--baseline", approved.string(), kGarden}, dir);
  EXPECT_EQ(strict.status, 1) << strict.out;
  const std::string strictJunit = readFile(dir.path() / "strict/junit.xml");
  EXPECT_THAT(strictJunit, HasSubstr("failures=\"1\""));
  const std::string failure = strictJunit.substr(0, strictJunit.find("</failure>"));
  EXPECT_THAT(failure, HasSubstr("warning: 2 picture(s) differ from their approved ones: the banner "
                                 "on iPhone 15 (light)"));

  // Every pixel may change at --precision 0; the other size is still a change.
  const ProcessRun lax = preview({"--precision", "0", "--out", (dir.path() / "lax").string(),
                                  "--baseline", approved.string(), kGarden}, dir);
  const auto laxFound = pictureFindings(readJSON(dir.path() / "lax/summary.json"));
  EXPECT_EQ(findingWith(laxFound, "picture-changed", "the banner on iPhone 15 (light)"), nullptr);
  EXPECT_NE(findingWith(laxFound, "picture-changed", "its size changed"), nullptr) << listed(laxFound);
}

TEST(PreviewBaselineTest, TheManifestSaysWhyPicturesMayDiffer) {
  TempDir dir;
  const fs::path approved = dir.path() / "approved";
  ASSERT_EQ(preview({"--out", (dir.path() / "first").string(), "--approve", approved.string(),
                     kGarden}, dir).status, 0);
  const fs::path garden = approved / "garden-campaign";
  copyOver(garden / "iphone-15-dark/notification.png", garden / "iphone-15-light/notification.png");
  // The set as if made with an older Roboto and an iPhone 15 of another width.
  auto manifest = readJSON(approved / kManifest);
  auto& context = manifest.at("contexts").as_object().begin()->value().as_object();
  bool roboto = false;
  for (auto& font : context.at("fonts").as_array()) {
    if (font.at("family") == "Roboto") {
      font.as_object()["version"] = "1.0";
      roboto = true;
    }
  }
  ASSERT_TRUE(roboto) << "the review draws with Roboto (scripts/install-deps installs it)";
  for (auto& device : context.at("devices").as_array()) {
    if (device.at("slug") == "iphone-15") device.as_object()["width"] = 390.0;
  }
  std::ofstream(approved / kManifest) << boost::json::serialize(manifest);

  const ProcessRun run = preview({"--out", (dir.path() / "review").string(), "--baseline",
                                  approved.string(), kGarden}, dir);
  const auto found = pictureFindings(readJSON(dir.path() / "review/summary.json"));
  const Finding* changed = findingWith(found, "picture-changed", "iPhone 15 (light)");
  ASSERT_NE(changed, nullptr) << listed(found) << run.err;
  EXPECT_THAT(changed->message, HasSubstr("they may differ because the installed fonts differ from "
                                          "the approved pictures' (Roboto 1.0 -> "));
  EXPECT_THAT(changed->message, HasSubstr("the device table's iPhone 15 differs (width 390"));
}

TEST(PreviewBaselineTest, ApprovingOnePayloadLeavesTheOthersAsTheyWere) {
  TempDir dir;
  const fs::path approved = dir.path() / "approved";
  ASSERT_EQ(preview({"--out", (dir.path() / "first").string(), "--approve", approved.string(),
                     kGarden, kFemale}, dir).status, 0);
  const fs::path female = approved / "expanded-female/iphone-15-light/notification.png";
  const fs::path garden = approved / "garden-campaign/iphone-15-light/notification.png";
  // Both approved pictures altered: --only garden-campaign puts back that one alone.
  copyOver(approved / "expanded-female/iphone-15-dark/notification.png", female);
  copyOver(approved / "garden-campaign/iphone-15-dark/notification.png", garden);
  const std::string femaleBefore = readFile(female);

  const ProcessRun run = preview({"--out", (dir.path() / "second").string(), "--approve",
                                  approved.string(), "--only", "garden-campaign", kGarden, kFemale},
                                 dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Approved 12 picture(s) of 1 payload(s)"));
  EXPECT_EQ(readFile(female), femaleBefore);
  EXPECT_EQ(readFile(garden), readFile(dir.path() / "second/garden-campaign/iphone-15-light/notification.png"));
  EXPECT_EQ(readJSON(approved / kManifest).at("payloads").as_array().size(), 2u);
  // No staging folder is left beside the set.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }

  const auto found = pictureFindings(readJSON(
      [&] {
        EXPECT_EQ(preview({"--out", (dir.path() / "third").string(), "--baseline",
                           approved.string(), kGarden, kFemale}, dir).status, 0);
        return dir.path() / "third/summary.json";
      }()));
  ASSERT_EQ(found.size(), 1u) << listed(found);
  EXPECT_THAT(found.at(0).message, HasSubstr("the expanded notification on iPhone 15 (light)"));
}

TEST(PreviewBaselineTest, BadOptionsAndSetsAreClearErrorsThatLoseNothing) {
  TempDir dir;
  const fs::path notSet = dir.path() / "notes";
  fs::create_directories(notSet);
  dir.writeFile("notes/todo.txt", "keep me");
  const fs::path broken = dir.path() / "broken";
  dir.writeFile("broken/approved-pictures.manifest", "{\"payloads\": [");
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;
  } kCases[] = {
      {"--only without --approve", {"--only", "garden-campaign", kGarden}, 64, "--only goes with --approve"},
      {"--only naming no payload", {"--approve", (dir.path() / "set").string(), "--only", "nope", kGarden},
       64, "--only nope: no payload of this review is named so"},
      {"a precision above 1", {"--precision", "2", kGarden}, 64, "--precision"},
      {"a perceptual precision that is no number", {"--perceptual-precision", "high", kGarden}, 64,
       "--perceptual-precision"},
      {"a missing set", {"--baseline", (dir.path() / "missing").string(), kGarden}, 2,
       "missing: no such folder"},
      {"a manifest that is not JSON", {"--baseline", broken.string(), kGarden}, 2,
       "approved-pictures.manifest: not valid JSON"},
      {"approving over a folder that is no set", {"--approve", notSet.string(), kGarden}, 73,
       "is not an approved set"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--out", (dir.path() / "review").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun run = preview(args, dir);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  EXPECT_EQ(readFile(notSet / "todo.txt"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(notSet), fs::directory_iterator()), 1);
}

TEST(PreviewBaselineTest, TheManifestIsOutsideInputItsPathsAreNotFollowedNorItsNamesShownRaw) {
  TempDir dir;
  const fs::path approved = dir.path() / "approved";
  ASSERT_EQ(preview({"--out", (dir.path() / "first").string(), "--approve", approved.string(),
                     kGarden, kFemale}, dir).status, 0);
  // A manifest that names a folder outside the set and gives a payload a name with a
  // terminal escape in it; and a picture outside the set that the folder would reach.
  auto manifest = readJSON(approved / kManifest);
  auto& payloads = manifest.at("payloads").as_array();
  for (auto& payload : payloads) {
    if (payload.at("folder") == "expanded-female") payload.as_object()["name"] = "\x1b[31mred";
  }
  payloads.push_back(boost::json::object{{"folder", "../secret"}, {"name", "secret"}});
  std::ofstream(approved / kManifest) << boost::json::serialize(manifest);
  dir.writeFile("secret/iphone-15-light/banner.png", "not the set's");

  const ProcessRun run = preview({"--out", (dir.path() / "review").string(), "--baseline",
                                  approved.string(), kGarden}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("this review does not cover: \\u{1B}[31mred"));
  EXPECT_THAT(run.out, Not(HasSubstr("\x1b")));

  const ProcessRun again = preview({"--out", (dir.path() / "second").string(), "--approve",
                                    approved.string(), "--only", "garden-campaign", kGarden}, dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(fs::exists(approved / "secret"));
  EXPECT_TRUE(fs::exists(approved / "expanded-female/iphone-15-light/banner.png"));
  std::set<std::string> folders;
  const auto rewritten = readJSON(approved / kManifest);
  for (const auto& payload : rewritten.at("payloads").as_array()) {
    folders.insert(std::string(payload.at("folder").as_string()));
  }
  EXPECT_EQ(folders, (std::set<std::string>{"expanded-female", "garden-campaign"}));
}

// examples/ against examples/approved: a change of how the extensions draw any example
// fails here, with what changed, until someone looks at it and approves it.
TEST(ApprovedExamplesTest, TheExamplesLookAsApproved) {
  TempDir dir;
  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), "--baseline",
                                  (kExamples / "approved").string(), kExamples.string()}, dir);
  // examples/ holds payloads that are wrong on purpose: the review has errors.
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  const auto summary = readJSON(out / "summary.json");
  std::vector<Finding> found = pictureFindings(summary);
  for (const auto& f : summary.at("baseline").at("findings").as_array()) {
    found.push_back({std::string(f.at("severity").as_string()), std::string(f.at("code").as_string()),
                     std::string(f.at("message").as_string()), f});
  }
  std::string changed;
  for (const auto& payload : summary.at("payloads").as_array()) {
    for (const auto& f : payload.at("findings").as_array()) {
      if (std::string(f.at("code").as_string()).starts_with("picture-")) {
        changed += (changed.empty() ? "" : ", ") + std::string(payload.at("name").as_string());
        break;
      }
    }
  }
  EXPECT_TRUE(found.empty())
      << "the examples do not look as approved: " << (changed.empty() ? "the set" : changed)
      << " changed. Their approved, new and diff pictures side by side:\n"
      << "  scripts/preview --out review --baseline examples/approved examples   (review/index.html)\n"
      << "once the change is looked at and right, approve it with\n"
      << "  scripts/preview --approve examples/approved examples\n"
      << listed(found);
  EXPECT_GT(summary.at("baseline").at("totals").at("compared").to_number<int>(), 100);
}

}  // namespace
