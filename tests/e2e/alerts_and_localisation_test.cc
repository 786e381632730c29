// The service program and the NotificationBanner tool on notifications that show no alert
// and on alerts given by localisation keys, run as processes the way a person runs them:
// the service bundle copied with Localizable.strings tables beside it, the banner drawn
// from the service program's real --result; and the content program's title from a key.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/binary_plist.h"
#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBannerTool;
using e2e::kContentBundle;
using e2e::kServiceBundle;
using platform::testing::binaryPropertyList;
using platform::testing::filesIn;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The bundle's development region (en) as the text form Xcode keeps in the source tree,
// Base as the binary property list a build writes.
constexpr char kEnglishStrings[] = R"(/* The sale notification. */
"SALE_TITLE" = "%@%% off everything";
"NEW_ITEMS" = "%1$@ new items in %2$@";
"BOTH" = "from en";
"GREETING" = "Hello \U00E9l\u00E8ve";
)";
constexpr char kBaseStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>BOTH</key><string>from Base</string>
  <key>SUBTITLE</key><string>Only this week, %@</string>
</dict></plist>)";

class AlertsAndLocalisationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kServiceBundle / "AttachmentServiceExtension")) << kServiceBundle;
    fs::create_directories(program_.parent_path());
    fs::copy_file(kServiceBundle / "AttachmentServiceExtension", program_);
    fs::copy_file(kServiceBundle / "Info.plist", program_.parent_path() / "Info.plist");
    dir_.writeFile("Service.appex/en.lproj/Localizable.strings", kEnglishStrings);
    dir_.writeFile("Service.appex/Base.lproj/Localizable.strings", binaryPropertyList(kBaseStrings));
    downloads_ = dir_.makeDirectory("downloads");
  }

  ProcessRun deliver(const std::string& payload) {
    const fs::path notification = dir_.writeFile("notification.json", payload);
    return runProgram(program_,
                      {"--notification", notification.string(), "--result", result_.string(),
                       "--tmp-dir", downloads_.string()},
                      dir_.path());
  }

  boost::json::object result() const { return boost::json::parse(readFile(result_)).as_object(); }

  ProcessRun banner(const fs::path& result, const fs::path& png,
                    std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"--result", result.string(), "--output", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(kBannerTool, args, dir_.path());
  }

  TempDir dir_;
  fs::path program_ = dir_.path() / "Service.appex/AttachmentServiceExtension";
  fs::path downloads_;
  fs::path result_ = dir_.path() / "result.json";
};

TEST_F(AlertsAndLocalisationTest, WithoutAnAlertNeitherTheExtensionRunsNorABannerIsDrawn) {
  // Each with mutable content and a campaign: only the missing alert keeps the extension
  // from running (it would log and try the download otherwise).
  const std::string campaign = R"("ab":{"att":{"url":"http://127.0.0.1:9/p.jpg","type":"jpg"}})";
  const char* const kAps[] = {
      R"({"content-available":1,"mutable-content":1})",
      R"({"sound":"default","mutable-content":1})",
      R"({"badge":4,"mutable-content":1})",
      R"({"alert":"","mutable-content":1})",
      R"({"alert":{},"mutable-content":1})",
      R"({"alert":{"title":"","body":""},"mutable-content":1})",
      R"({"alert":{"launch-image":"Launch.png","loc-args":["x"]},"mutable-content":1})",
  };
  for (const char* aps : kAps) {
    SCOPED_TRACE(aps);
    const std::string payload = std::string(R"({"aps":)") + aps + "," + campaign + "}";
    const ProcessRun run = deliver(payload);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "") << "the extension wrote nothing: it did not run";
    EXPECT_THAT(run.err, HasSubstr("shows no alert"));
    const boost::json::object document = result();
    EXPECT_EQ(document.at("alert"), false);
    EXPECT_EQ(document.at("extensionRan"), false);
    EXPECT_THAT(document.at("handBacks").as_array(), IsEmpty());
    EXPECT_EQ(document.at("displayed").at("userInfo"), boost::json::parse(payload));
    EXPECT_THAT(filesIn(downloads_), IsEmpty());

    const fs::path png = dir_.path() / "banner.png";
    const ProcessRun drawn = banner(result_, png);
    EXPECT_EQ(drawn.status, 69);
    EXPECT_THAT(drawn.err, HasSubstr("shows no alert"));
    EXPECT_THAT(drawn.err, HasSubstr(result_.string()));
    EXPECT_FALSE(fs::exists(png)) << "no empty banner is drawn";
  }

  // With an alert the same payload runs the extension, and the result says so.
  const ProcessRun run = deliver(R"({"aps":{"alert":{"loc-key":"BOTH"},"mutable-content":1}})");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(result().at("alert"), true);
  EXPECT_EQ(result().at("extensionRan"), true);
}

TEST_F(AlertsAndLocalisationTest, LocalisationKeysShowTheBundlesText) {
  const struct {
    const char* label;
    const char* alert;
    const char* title;
    const char* subtitle;
    const char* body;
  } kCases[] = {
      {"all three keys, from both tables",
       R"({"title-loc-key":"SALE_TITLE","title-loc-args":["20"],
           "subtitle-loc-key":"SUBTITLE","subtitle-loc-args":["Ana"],
           "loc-key":"NEW_ITEMS","loc-args":["3","the garden"]})",
       "20% off everything", "Only this week, Ana", "3 new items in the garden"},
      {"the development region before Base", R"({"loc-key":"BOTH"})", "", "", "from en"},
      {"escapes of the text form", R"({"title-loc-key":"GREETING"})", "Hello \xC3\xA9l\xC3\xA8ve",
       "", ""},
      {"a key no table has is its own format",
       R"({"loc-key":"Only %@ left today","loc-args":["2"]})", "", "", "Only 2 left today"},
      {"too few arguments", R"({"loc-key":"NEW_ITEMS","loc-args":["5"]})", "", "", "5 new items in "},
      {"the key wins over the plain field",
       R"({"title":"Plain","title-loc-key":"SALE_TITLE","title-loc-args":["10"],"body":"Plain body"})",
       "10% off everything", "", "Plain body"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // No campaign: the extension runs and hands back its unaltered copy, which is what the
    // device built from the payload.
    const ProcessRun run =
        deliver(std::string(R"({"aps":{"mutable-content":1,"alert":)") + c.alert + "}}");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Push is not from quorvex."));
    const boost::json::object document = result();
    EXPECT_EQ(document.at("alert"), true);
    EXPECT_EQ(document.at("extensionRan"), true);
    const auto& displayed = document.at("displayed");
    EXPECT_EQ(displayed.at("title"), c.title);
    EXPECT_EQ(displayed.at("subtitle"), c.subtitle);
    EXPECT_EQ(displayed.at("body"), c.body);
    EXPECT_EQ(document.at("handBacks").at(0).at("body"), c.body);
  }
}

TEST_F(AlertsAndLocalisationTest, TheBannerOfALocalisedAlertShowsItsText) {
  // The banner drawn from the localised result is the banner of the same texts given
  // plainly, pixel for pixel.
  ASSERT_EQ(deliver(R"({"aps":{"mutable-content":1,"alert":{"title-loc-key":"SALE_TITLE",
      "title-loc-args":["20"],"loc-key":"NEW_ITEMS","loc-args":["3","the garden"]}}})").status, 0);
  const fs::path localised = dir_.path() / "localised.json";
  fs::rename(result_, localised);
  ASSERT_EQ(deliver(R"({"aps":{"mutable-content":1,"alert":{"title":"20% off everything",
      "body":"3 new items in the garden"}}})").status, 0);
  const fs::path plain = dir_.path() / "plain.json";
  fs::rename(result_, plain);

  const fs::path fromKeys = dir_.path() / "keys.png";
  const fs::path fromText = dir_.path() / "text.png";
  const fs::path keyAsText = dir_.path() / "key-as-text.png";
  ASSERT_EQ(banner(localised, fromKeys).status, 0);
  ASSERT_EQ(banner(plain, fromText).status, 0);
  // A different text draws a different banner, so the comparison can fail.
  const std::string other = R"({"alert":true,"displayed":{"title":"SALE_TITLE","subtitle":"",
      "body":"NEW_ITEMS","attachments":[]}})";
  ASSERT_EQ(banner(dir_.writeFile("other.json", other), keyAsText).status, 0);
  const Pixels keys(fromKeys);
  const Pixels text(fromText);
  const Pixels wrong(keyAsText);
  ASSERT_EQ(keys.width(), text.width());
  ASSERT_EQ(keys.height(), text.height());
  int differing = 0;
  int differingFromWrong = 0;
  for (int y = 0; y < keys.height(); ++y) {
    for (int x = 0; x < keys.width(); ++x) {
      differing += !keys.at(x, y).near(text.at(x, y), 0);
      if (y < wrong.height()) differingFromWrong += !keys.at(x, y).near(wrong.at(x, y), 0);
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(differingFromWrong, 100);
}

TEST_F(AlertsAndLocalisationTest, TheContentExtensionGetsTheLocalisedTitle) {
  const fs::path content = kContentBundle;
  const fs::path bundle = dir_.path() / "Content.appex";
  fs::copy(content, bundle, fs::copy_options::recursive);
  dir_.writeFile("Content.appex/Base.lproj/Localizable.strings",
                 R"("PICKS_TITLE" = "Your %@ picks";)");
  const fs::path notification = dir_.writeFile(
      "expanded.json", R"({"aps":{"alert":{"title":"Plain","title-loc-key":"PICKS_TITLE",
      "title-loc-args":["autumn"]},"category":"expanded"}})");
  const ProcessRun run = runProgram(bundle / "ExpandedViewExtension",
                                    {"--notification", notification.string(), "--result",
                                     result_.string()},
                                    dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const boost::json::value document = boost::json::parse(readFile(result_));
  EXPECT_EQ(document.at("states").at(0).at("shown"), true);
  EXPECT_EQ(document.at("states").at(0).at("titleLabel").at("text"), "Your autumn picks");
}

TEST_F(AlertsAndLocalisationTest, TheBannerIsDrawnInTheAskedAppearance) {
  const fs::path result = dir_.writeFile(
      "displayed.json",
      R"({"alert":true,"displayed":{"title":"T","subtitle":"","body":"B","attachments":[]}})");
  const struct {
    const char* label;
    std::vector<std::string> options;
    bool darkCard;
  } kCases[] = {
      {"default", {}, false},
      {"light", {"--appearance", "light"}, false},
      {"dark", {"--appearance", "dark"}, true},
      {"dark, high contrast", {"--appearance", "dark", "--contrast", "high"}, true},
      {"light, high contrast", {"--contrast", "high"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path png = dir_.path() / "banner.png";
    const ProcessRun run = banner(result, png, c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels pixels(png);
    // Inside the card, right of the icon and below the text: the card's own colour.
    const RGBA card = pixels.at(600, 110);
    const int lightness = card.r + card.g + card.b;
    if (c.darkCard) {
      EXPECT_LT(lightness, 3 * 80) << card.r << "," << card.g << "," << card.b;
    } else {
      EXPECT_GT(lightness, 3 * 230) << card.r << "," << card.g << "," << card.b;
    }
    // The text is the label colour of the appearance: black on light, white on dark.
    const RGBA text = c.darkCard ? RGBA{255, 255, 255, 255} : RGBA{0, 0, 0, 255};
    EXPECT_GT(pixels.count(pixels.all(), [&text](const RGBA& p) { return p.near(text, 10); }), 20);
  }
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--appearance", "dim"}, {"--contrast", "low"}}) {
    SCOPED_TRACE(wrong[0]);
    const ProcessRun run = banner(result, dir_.path() / "banner.png", wrong);
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.err, HasSubstr(wrong[0]));
  }
}

}  // namespace
