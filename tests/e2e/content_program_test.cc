// The built ExpandedViewExtension program, run as a process the way a user runs it, on
// payload files in a temporary folder. The --result document says what the expanded view
// shows after each notification; copies of the bundle with a file changed show how a
// broken deployment ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using e2e::kContentBundle;
using e2e::replaced;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kStoryboard = "Base.lproj/MainInterface.storyboard";
const std::string kSep = "\x20\xE2\x80\xA2\x20";  // space, U+2022, space
constexpr int kAborted = 128 + SIGABRT;

// A payload of the bundle's category with this title and these top-level keys (a JSON
// object's members without the braces, or empty).
std::string payload(const std::string& members, const std::string& title = "Autumn picks",
                    const std::string& category = R"("category": "expanded")") {
  std::string aps = R"("aps": {"alert": {"title": ")" + title + R"(", "body": "b"})";
  if (!category.empty()) aps += ", " + category;
  aps += "}";
  return "{" + aps + (members.empty() ? "" : ", " + members) + "}";
}

class ContentProgramTest : public ::testing::Test {
 protected:
  // The bundle as built, or a copy of it made by copyBundle.
  fs::path program() const { return bundle_ / "ExpandedViewExtension"; }

  // Works on a copy of the bundle from now on, so that a test may change its files.
  void copyBundle() {
    bundle_ = dir_.path() / "Copy.appex";
    fs::copy(kContentBundle, bundle_, fs::copy_options::recursive);
  }
  void writeBundleFile(const std::string& name, const std::string& text) {
    fs::remove(bundle_ / name);
    dir_.writeFile(fs::relative(bundle_ / name, dir_.path()).string(), text);
  }
  // The bundle's storyboard with `from` replaced by `to` (which must be there).
  void editInterface(const std::string& from, const std::string& to) {
    std::string text = readFile(bundle_ / kStoryboard);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeBundleFile(kStoryboard, text);
  }
  void editInfoPlist(const std::string& from, const std::string& to) {
    std::string text = readFile(bundle_ / "Info.plist");
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeBundleFile("Info.plist", text);
  }

  // Runs the program on these payloads (written to files) with --result, plus `extra`.
  ProcessRun show(const std::vector<std::string>& payloads,
                  const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args;
    for (std::size_t i = 0; i < payloads.size(); ++i) {
      args.push_back("--notification");
      args.push_back(dir_.writeFile("n" + std::to_string(i) + ".json", payloads[i]).string());
    }
    fs::remove(resultFile());
    args.push_back("--result");
    args.push_back(resultFile().string());
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(program(), args, dir_.path());
  }
  fs::path resultFile() const { return dir_.path() / "result.json"; }
  // The states of the result document; empty (and a failure) without one.
  json::array states() const {
    if (!fs::exists(resultFile())) {
      ADD_FAILURE() << "no result document";
      return {};
    }
    return json::parse(readFile(resultFile())).at("states").as_array();
  }

  TempDir dir_;
  fs::path bundle_ = kContentBundle;
};

json::value font(const char* name, double size, bool system) {
  return json::object{{"name", name}, {"size", size}, {"system", system}};
}

TEST_F(ContentProgramTest, ShowsTheTitlePictureAndBody) {
  ProcessRun run = show({payload(R"("imageIdentifier": "Female",
                              "extendedNotificationData": ["Wool coats", "Boots"])")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, IsEmpty());
  json::array all = states();
  ASSERT_EQ(all.size(), 1u);
  const json::object& state = all[0].as_object();
  EXPECT_EQ(state.at("shown"), true);
  EXPECT_EQ(state.at("titleLabel"),
            (json::object{{"text", "Autumn picks"},
                          {"font", font("AppleSDGothicNeo-Medium", 22.0, false)},
                          {"lineBreakMode", 4},
                          {"attributedText", nullptr}}));
  EXPECT_EQ(state.at("backgroundImage"),
            (json::object{{"image", "bg_woman_pt"}, {"file", "bg_woman_pt@2x.png"}}));

  const json::object& content = state.at("contentLabel").as_object();
  EXPECT_EQ(content.at("text"), json::value("Wool coats" + kSep + "Boots"));
  EXPECT_EQ(content.at("lineBreakMode"), 4);
  const json::object& text = content.at("attributedText").as_object();
  EXPECT_EQ(text.at("string"), json::value("Wool coats" + kSep + "Boots"));
  const json::value item = json::object{
      {"font", font("AppleSDGothicNeo-Regular", 16.0, false)},
      {"paragraphStyle", json::object{{"minimumLineHeight", 27.0}, {"maximumLineHeight", 27.0}}}};
  json::object first = item.as_object();
  first["text"] = "Wool coats";
  json::object separator{
      {"text", kSep},
      {"font", font(".SFUI-Regular", 17.0, true)},
      {"foregroundColor", json::object{{"name", "sunflowerYellowThree"},
                                       {"colorSpace", "srgb"},
                                       {"rgba", json::array{0.996, 0.812, 0.188, 1.0}}}}};
  json::object last = item.as_object();
  last["text"] = "Boots";
  EXPECT_EQ(text.at("runs"), (json::array{first, separator, last}));
  // The storyboard's font for the label, which the attributed text's runs override.
  EXPECT_EQ(content.at("font"), font(".SFUI-Regular", 17.0, true));
  EXPECT_EQ(content.size(), 4u);
  // One entry per outlet of the controller's class, and "shown".
  EXPECT_EQ(state.size(), 4u);
}

TEST_F(ContentProgramTest, PayloadCasesGiveTheirViews) {
  const json::value kInterfaceBody = json::object{{"text", ""},
                                                 {"font", font(".SFUI-Regular", 17.0, true)},
                                                 {"lineBreakMode", 0},
                                                 {"attributedText", nullptr}};
  const struct {
    const char* name;
    std::string payload;
    json::value image;  // the backgroundImage's "image"
    json::value body;   // the contentLabel state
    const char* title;
  } kCases[] = {
      {"Female", payload(R"("imageIdentifier": "Female")"), "bg_woman_pt", kInterfaceBody,
       "Autumn picks"},
      {"female", payload(R"("imageIdentifier": "female")"), "bg_man_pt", kInterfaceBody,
       "Autumn picks"},
      {"leading space", payload(R"("imageIdentifier": " Female")"), "bg_man_pt", kInterfaceBody,
       "Autumn picks"},
      {"trailing space", payload(R"("imageIdentifier": "Female ")"), "bg_man_pt", kInterfaceBody,
       "Autumn picks"},
      {"empty identifier", payload(R"("imageIdentifier": "")"), "bg_man_pt", kInterfaceBody,
       "Autumn picks"},
      {"no identifier", payload(""), nullptr, kInterfaceBody, "Autumn picks"},
      {"number identifier", payload(R"("imageIdentifier": 1)"), nullptr, kInterfaceBody,
       "Autumn picks"},
      {"empty list", payload(R"("extendedNotificationData": [])"), nullptr,
       json::object{{"text", ""},
                    {"font", font(".SFUI-Regular", 17.0, true)},
                    {"lineBreakMode", 4},
                    {"attributedText", json::object{{"string", ""}, {"runs", json::array{}}}}},
       "Autumn picks"},
      {"number in the list", payload(R"("extendedNotificationData": ["A", 2])"), nullptr,
       kInterfaceBody, "Autumn picks"},
      {"single string", payload(R"("extendedNotificationData": "A")"), nullptr, kInterfaceBody,
       "Autumn picks"},
      {"no title", R"({"aps": {"alert": "body only", "category": "expanded"}})", nullptr,
       kInterfaceBody, ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    ProcessRun run = show({test.payload});
    ASSERT_EQ(run.status, 0) << run.err;
    json::array all = states();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].at("shown"), true);
    EXPECT_EQ(all[0].at("titleLabel").at("text"), test.title);
    EXPECT_EQ(all[0].at("backgroundImage").at("image"), test.image);
    EXPECT_EQ(all[0].at("contentLabel"), test.body);
  }
}

TEST_F(ContentProgramTest, NotificationsFollowOneAnotherOnOneController) {
  ProcessRun run = show({
      payload(R"("imageIdentifier": "Female", "extendedNotificationData": ["A", "B"])", "First"),
      payload("", "Second"),
      payload(R"("imageIdentifier": "Male", "extendedNotificationData": ["C"])", "Other category",
              R"("category": "promotion")"),
      payload(R"("imageIdentifier": "Male")", "No category", ""),
      payload(R"("imageIdentifier": "Male", "extendedNotificationData": ["C"])", "Third"),
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("aps.category \"promotion\" is not the bundle's: not handed to "
                                 "the extension"));
  EXPECT_THAT(run.err, HasSubstr("aps.category is missing: not handed to the extension"));
  json::array all = states();
  ASSERT_EQ(all.size(), 5u);
  const struct {
    bool shown;
    const char* title;
    const char* image;
    std::string body;
  } kExpected[] = {
      {true, "First", "bg_woman_pt", "A" + kSep + "B"},
      {true, "Second", "bg_woman_pt", "A" + kSep + "B"},   // neither key: only the title
      {false, "Second", "bg_woman_pt", "A" + kSep + "B"},  // not handed over: as they stood
      {false, "Second", "bg_woman_pt", "A" + kSep + "B"},
      {true, "Third", "bg_man_pt", "C"},
  };
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].at("shown"), kExpected[i].shown);
    EXPECT_EQ(all[i].at("titleLabel").at("text"), kExpected[i].title);
    EXPECT_EQ(all[i].at("backgroundImage").at("image"), kExpected[i].image);
    EXPECT_EQ(all[i].at("contentLabel").at("text"), json::value(kExpected[i].body));
    EXPECT_EQ(all[i].at("contentLabel").at("lineBreakMode"), 4);
  }
}

TEST_F(ContentProgramTest, NotificationFromStandardInput) {
  ProcessRun run =
      runProgram(program(), {"--notification", "-", "--result", resultFile().string()}, dir_.path(),
                 payload(R"("imageIdentifier": "Female")", "From a pipe"));
  ASSERT_EQ(run.status, 0) << run.err;
  json::array all = states();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].at("titleLabel").at("text"), "From a pipe");
}

TEST_F(ContentProgramTest, ResultIsOptional) {
  ProcessRun run = runProgram(
      program(), {"--notification", dir_.writeFile("n.json", payload("")).string()}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, IsEmpty());
}

// An outlet the interface file does not connect, and what that means per payload.
TEST_F(ContentProgramTest, UnconnectedOutletStopsTheProcessOnlyWhereItIsNeeded) {
  const std::string kBoth = payload(R"("imageIdentifier": "Female",
                                       "extendedNotificationData": ["A"])");
  const std::string kNumber = payload(R"("imageIdentifier": 3, "extendedNotificationData": ["A"])");
  const struct {
    const char* outlet;
    std::string payload;
    int status;
    const char* message;  // on standard error when stopped
  } kCases[] = {
      {"titleLabel", payload(""), kAborted, "the outlet titleLabel is not connected"},
      {"backgroundImage", kBoth, kAborted, "the outlet backgroundImage is not connected"},
      {"backgroundImage", kNumber, 0, ""},
      {"backgroundImage", payload(R"("extendedNotificationData": ["A"])"), 0, ""},
      {"contentLabel", kBoth, 0, ""},
  };
  copyBundle();
  const std::string original = readFile(bundle_ / kStoryboard);
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.outlet) + " " + test.payload);
    // The outlet's element, dropped whole.
    std::string text = original;
    const auto at = text.find(std::string(R"(<outlet property=")") + test.outlet + "\"");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find("/>", at) + 2 - at);
    writeBundleFile(kStoryboard, text);
    ProcessRun run = show({test.payload});
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    if (test.status == kAborted) {
      EXPECT_THAT(run.err, HasSubstr(std::string("Fatal configuration fault: ") + test.message));
      EXPECT_FALSE(fs::exists(resultFile()));
      continue;
    }
    json::array all = states();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].at(test.outlet).is_null());
    EXPECT_EQ(all[0].at("titleLabel").at("text"), "Autumn picks");
  }
}

TEST_F(ContentProgramTest, MissingColourStopsTheProcessOnlyWithABodyList) {
  const struct {
    const char* name;
    bool removeFolder;  // else the colorset's Contents.json is broken
    std::string payload;
    int status;
  } kCases[] = {
      {"removed, list", true, payload(R"("extendedNotificationData": ["A", "B"])"), kAborted},
      {"removed, empty list", true, payload(R"("extendedNotificationData": [])"), kAborted},
      {"removed, no list", true, payload(R"("imageIdentifier": "Female")"), 0},
      {"removed, not a list", true, payload(R"("extendedNotificationData": "A")"), 0},
      {"broken, list", false, payload(R"("extendedNotificationData": ["A"])"), kAborted},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    copyBundle();
    const fs::path colorset = bundle_ / "Assets.xcassets" / "sunflowerYellowThree.colorset";
    if (test.removeFolder) {
      fs::remove_all(colorset);
    } else {
      writeBundleFile("Assets.xcassets/sunflowerYellowThree.colorset/Contents.json", "{\"colors\"");
    }
    ProcessRun run = show({test.payload});
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    if (test.status == kAborted) {
      EXPECT_THAT(run.err, HasSubstr("Fatal configuration fault"));
      EXPECT_THAT(run.err, HasSubstr("sunflowerYellowThree"));
      EXPECT_FALSE(fs::exists(resultFile()));
    } else {
      EXPECT_EQ(states().size(), 1u);
    }
    if (!test.removeFolder) {
      EXPECT_THAT(run.err, HasSubstr("Contents.json"));
    }
    fs::remove_all(bundle_);
  }
}

TEST_F(ContentProgramTest, MissingPictureLeavesTheImageViewEmpty) {
  copyBundle();
  fs::remove_all(bundle_ / "Assets.xcassets" / "bg_woman_pt.imageset");
  ProcessRun run =
      show({payload(R"("imageIdentifier": "Male")"), payload(R"("imageIdentifier": "Female")")});
  ASSERT_EQ(run.status, 0) << run.err;
  json::array all = states();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].at("backgroundImage").at("image"), "bg_man_pt");
  EXPECT_TRUE(all[1].at("backgroundImage").at("image").is_null());
}

TEST_F(ContentProgramTest, UnavailableFacesStopTheProcessWhereTheyAreNeeded) {
  const struct {
    const char* face;
    std::string payload;
    int status;
  } kCases[] = {
      {"AppleSDGothicNeo-Medium", payload(""), kAborted},
      {"AppleSDGothicNeo-Regular", payload(R"("extendedNotificationData": [])"), kAborted},
      {"AppleSDGothicNeo-Regular", payload(R"("imageIdentifier": "Female")"), 0},
      {"AppleSDGothicNeo-Bold", payload(R"("extendedNotificationData": ["A"])"), 0},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.face) + " " + test.payload);
    ProcessRun run = show({test.payload}, {"--unavailable-face", test.face});
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    if (test.status == kAborted) {
      EXPECT_THAT(run.err, HasSubstr("Fatal configuration fault"));
      EXPECT_THAT(run.err, HasSubstr(test.face));
      EXPECT_FALSE(fs::exists(resultFile()));
    }
  }
  ProcessRun unknown = show({payload("")}, {"--unavailable-face", "NoSuchFace-Regular"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_THAT(unknown.err,
              HasSubstr("--unavailable-face NoSuchFace-Regular: the device has no such face"));
}

TEST_F(ContentProgramTest, BadInputsEndWithTheirExitStatus) {
  const std::string good = dir_.writeFile("good.json", payload("")).string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  } kCases[] = {
      {"no notification", {}, 64, "--notification is required"},
      {"unknown option", {"--notification", good, "--render-all"}, 64, "Usage: "},
      {"stdin twice",
       {"--notification", "-", "--notification", "-"},
       64,
       "standard input (-) can be given only once"},
      {"zero payload limit", {"--notification", good, "--max-payload-bytes", "0"}, 64, "Usage: "},
      {"missing file",
       {"--notification", (dir_.path() / "missing.json").string()},
       66,
       "missing.json: cannot be read: No such file or directory"},
      {"second file missing",
       {"--notification", good, "--notification", "missing.json"},
       66,
       "missing.json"},
      {"not JSON",
       {"--notification", dir_.writeFile("bad.json", "{\n \"aps\": }").string()},
       65,
       "bad.json:2:9: is not valid JSON (syntax error)"},
      {"not an object",
       {"--notification", dir_.writeFile("list.json", "[1]").string()},
       65,
       "list.json:1:1: expected a JSON object, not an array"},
      {"aps not a dictionary",
       {"--notification", dir_.writeFile("aps.json", R"({"aps": "expanded"})").string()},
       65,
       "aps.json: aps: expected a dictionary, not a string"},
      {"too deep",
       {"--notification",
        dir_.writeFile("deep.json", std::string(33, '[') + std::string(33, ']')).string()},
       65,
       "deep.json:1:33: expected JSON nested at most 32 levels deep"},
      {"too large",
       {"--notification", good, "--max-payload-bytes", "20"},
       65,
       ": cannot be read: it is larger than 20 bytes"},
      {"result cannot be written",
       {"--notification", good, "--result", (dir_.path() / "no" / "result.json").string()},
       73,
       "result.json: cannot be written: No such file or directory"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    ProcessRun run = runProgram(program(), test.args, dir_.path());
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, HasSubstr(test.message));
  }
}

TEST_F(ContentProgramTest, BadInputStopsBeforeAnyNotificationIsShown) {
  ProcessRun run = show({payload(""), "{"});
  EXPECT_EQ(run.status, 65);
  EXPECT_FALSE(fs::exists(resultFile()));
}

TEST_F(ContentProgramTest, HelpAndVersionRunNoExtension) {
  ProcessRun help = runProgram(program(), {"--help"}, dir_.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--unavailable-face NAME ..."));
  EXPECT_THAT(help.out, HasSubstr("shown in order; required but with --serve"));
  EXPECT_THAT(help.out, HasSubstr("\nUsage: ExpandedViewExtension --notification FILE "));
  EXPECT_THAT(help.out, Not(HasSubstr("[OPTIONS]")));
  EXPECT_THAT(help.out, HasSubstr("(1 to 1073741824) (default: 4096)"));
  EXPECT_THAT(help.out, HasSubstr("variants (default: light)"));
  ProcessRun version = runProgram(program(), {"--version"}, dir_.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("ExpandedViewExtension "));
}

TEST_F(ContentProgramTest, BrokenBundleEndsWith78) {
  const struct {
    const char* name;
    std::string file;  // "Info.plist" or the storyboard
    std::string from;
    std::string to;
    std::string message;
    bool dropInterfaceClass = false;  // the storyboard names no customClass
  } kCases[] = {
      {"storyboard not XML", kStoryboard, "<document", "<document <",
       "MainInterface.storyboard:2:11: is not valid XML (Extra content at the end of the document)"},
      {"storyboard without a root view", kStoryboard, R"(<view key="view")",
       R"(<view key="views")",
       "MainInterface.storyboard:14: <viewController id=\"M4Y-Lb-cyx\">: expected its root view"},
      {"outlet of another class", kStoryboard,
       R"(property="backgroundImage" destination="Bg4-iM-v7Q")",
       R"(property="backgroundImage" destination="GcN-lo-r42")",
       "MainInterface.storyboard:55: <outlet property=\"backgroundImage\" "
       "destination=\"GcN-lo-r42\">: expected a UIImageView, as the outlet holds, not the UILabel of "
       "line 22"},
      {"outlet the class lacks", kStoryboard, R"(property="contentLabel")",
       R"(property="bodyLabel")",
       "<outlet property=\"bodyLabel\" destination=\"Ct8-Lb-q2W\">: expected an outlet property "
       "of NotificationViewController; its outlets are backgroundImage, titleLabel and "
       "contentLabel"},
      {"outlet to no view", kStoryboard, R"(destination="Ct8-Lb-q2W")",
       R"(destination="Ct8-Lb-q2X")", "expected the id of a view of the scene as the destination"},
      {"outlet connected twice", kStoryboard, R"(property="contentLabel")",
       R"(property="titleLabel")", "expected each outlet connected once; line 56 connects it already"},
      {"frame of three numbers", kStoryboard, R"(x="16" y="16" width="343" height="30")",
       R"(x="16" y="16" width="343")",
       "MainInterface.storyboard:23: <rect key=\"frame\">: expected the attribute height"},
      {"label key on an image view", kStoryboard, R"(contentMode="scaleAspectFill")",
       R"(contentMode="scaleAspectFill" text="Title")",
       "MainInterface.storyboard:19: <imageView id=\"Bg4-iM-v7Q\"> text=\"Title\": expected only "
       "on a label; this is a UIImageView"},
      {"line break mode of the old file", kStoryboard, R"(lineBreakMode="tailTruncation")",
       R"(lineBreakMode="4")",
       "lineBreakMode=\"4\": expected one of wordWrap, characterWrap, clip, headTruncation, "
       "tailTruncation, middleTruncation"},
      {"storyboard of another class", kStoryboard, R"(customClass="NotificationViewController")",
       R"(customClass="OtherViewController")",
       "NSExtension > NSExtensionPrincipalClass: expected \"OtherViewController\", the customClass "
       "of the initial view controller of "},
      {"unknown principal class", "Info.plist", "ExpandedViewExtension.NotificationViewController",
       "ExpandedViewExtension.NotificationService",
       "NSExtension > NSExtensionPrincipalClass: expected a class the extension defines, not "
       "\"NotificationService\"; did you mean \"NotificationViewController\"?",
       true},
      // Xcode's build refuses a colour name that the asset catalogue does not hold.
      {"colour name the catalogue lacks", kStoryboard,
       R"(<color key="textColor" white="1" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>)",
       R"(<color key="textColor" name="sunflowerYellowTwo"/>)",
       "MainInterface.storyboard:25: name=\"sunflowerYellowTwo\": expected the name of a colour "
       "set in "},
      {"wrong extension point", "Info.plist", "com.apple.usernotifications.content-extension",
       "com.apple.usernotifications.service", "NSExtensionPointIdentifier"},
      {"storyboard missing", "Info.plist", "<string>MainInterface</string>",
       "<string>SecondInterface</string>",
       "NSExtension > NSExtensionMainStoryboard: expected the name of a storyboard in the bundle "
       "(there is no SecondInterface.storyboard at "},
      {"storyboard name with a folder", "Info.plist", "<string>MainInterface</string>",
       "<string>../MainInterface</string>",
       "NSExtension > NSExtensionMainStoryboard: expected the name of a file in the bundle, not "
       "\"../MainInterface\""},
      {"no class anywhere", "Info.plist",
       "<key>NSExtensionPrincipalClass</key>\n\t\t<string>"
       "ExpandedViewExtension.NotificationViewController</string>",
       "",
       "NSExtension > NSExtensionPrincipalClass: expected a string where no storyboard names the "
       "initial view controller's customClass, but the key is missing",
       true},
      {"Info.plist not XML", "Info.plist", "<plist", "<plost",
       "Info.plist:50:9: is not valid XML (Opening and ending tag mismatch: plost line 3 and "
       "plist)"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    copyBundle();
    if (test.file == "Info.plist") {
      editInfoPlist(test.from, test.to);
      if (test.dropInterfaceClass) {
        editInterface(R"(customClass="NotificationViewController")", "");
      }
    } else {
      editInterface(test.from, test.to);
    }
    ProcessRun run = show({payload(R"("extendedNotificationData": ["A"])")});
    EXPECT_EQ(run.status, 78) << run.err;
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, HasSubstr("the bundle is broken"));
    EXPECT_THAT(run.err, HasSubstr(test.message));
    EXPECT_FALSE(fs::exists(resultFile()));
    fs::remove_all(bundle_);
  }

  // A name the catalogue holds is the catalogue's colour.
  copyBundle();
  editInterface(
      R"(<color key="textColor" white="1" alpha="1" colorSpace="custom" customColorSpace="genericGamma22GrayColorSpace"/>)",
      R"(<color key="textColor" name="sunflowerYellowThree"/>)");
  ProcessRun named = show({payload(R"("extendedNotificationData": ["A"])")});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_THAT(named.err, Not(HasSubstr("the bundle is broken")));
  fs::remove_all(bundle_);

  copyBundle();
  fs::remove(bundle_ / "Info.plist");
  ProcessRun run = show({payload("")});
  EXPECT_EQ(run.status, 78);
  EXPECT_THAT(run.err, HasSubstr("Info.plist"));

  // A FIFO in its place is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((bundle_ / "Info.plist").c_str(), 0600), 0);
  run = show({payload("")});
  EXPECT_EQ(run.status, 78);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_THAT(run.err, HasSubstr((bundle_ / "Info.plist").string() +
                                 ": cannot be read: it is a FIFO, not a regular file"));
  fs::remove_all(bundle_);
}

// The storyboard is looked for in the bundle root, the development region's .lproj and
// Base.lproj, in that order.
TEST_F(ContentProgramTest, TheStoryboardIsFoundWhereXcodePutsIt) {
  const struct {
    const char* name;
    std::vector<std::string> places;  // where copies are put
    std::string region;               // CFBundleDevelopmentRegion
    std::string shownFrom;            // the place whose copy is used
  } kCases[] = {
      {"Base only", {"Base.lproj"}, "en", "Base.lproj"},
      {"region before Base", {"en.lproj", "Base.lproj"}, "en", "en.lproj"},
      {"root before both", {".", "en.lproj", "Base.lproj"}, "en", "."},
      {"another region's folder is not looked at", {"de.lproj", "Base.lproj"}, "en", "Base.lproj"},
      {"the region named", {"de.lproj", "Base.lproj"}, "de", "de.lproj"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    copyBundle();
    const std::string original = readFile(bundle_ / kStoryboard);
    fs::remove_all(bundle_ / "Base.lproj");
    editInfoPlist("<string>en</string>", "<string>" + test.region + "</string>");
    for (const std::string& place : test.places) {
      // Each copy's title label names its folder, and shows it while no notification is
      // handed over.
      std::string text = original;
      text.replace(text.find(R"(text="Title")"), 12, "text=\"" + place + "\"");
      writeBundleFile((fs::path(place) / "MainInterface.storyboard").lexically_normal().string(),
                      text);
    }
    ProcessRun run = show({payload("", "t", R"("category": "other")")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(states()[0].at("titleLabel").at("text"), json::value(test.shownFrom));
    fs::remove_all(bundle_);
  }

  copyBundle();
  fs::remove_all(bundle_ / "Base.lproj");
  ProcessRun run = show({payload("")});
  EXPECT_EQ(run.status, 78);
  EXPECT_THAT(run.err, HasSubstr("there is no MainInterface.storyboard at " +
                                 (bundle_ / "MainInterface.storyboard").string() + ", " +
                                 (bundle_ / "en.lproj/MainInterface.storyboard").string() + ", " +
                                 (bundle_ / "Base.lproj/MainInterface.storyboard").string() + ")"));
}

// Without a storyboard, the controller comes from initWithNibName:nil bundle:nil: no
// outlet is connected, and the title label is the fault it is.
TEST_F(ContentProgramTest, APrincipalClassWithoutAStoryboardHasNoOutlets) {
  copyBundle();
  editInfoPlist("<key>NSExtensionMainStoryboard</key>\n\t\t<string>MainInterface</string>", "");
  ProcessRun notShown = show({payload("", "t", R"("category": "other")")});
  ASSERT_EQ(notShown.status, 0) << notShown.err;
  const json::object state = states()[0].as_object();
  EXPECT_TRUE(state.at("titleLabel").is_null());
  EXPECT_TRUE(state.at("backgroundImage").is_null());
  EXPECT_TRUE(state.at("contentLabel").is_null());

  ProcessRun shown = show({payload("")});
  EXPECT_EQ(shown.status, kAborted);
  EXPECT_THAT(shown.err,
              HasSubstr("Fatal configuration fault: the outlet titleLabel is not connected"));
}

TEST_F(ContentProgramTest, ClassComesFromTheInterfaceFileWithoutAPrincipalClass) {
  copyBundle();
  editInfoPlist(
      "<key>NSExtensionPrincipalClass</key>\n\t\t<string>"
      "ExpandedViewExtension.NotificationViewController</string>",
      "");
  editInterface(R"(customClass="NotificationViewController")",
                R"(customClass="ExpandedViewExtension.NotificationViewController")");
  ProcessRun run = show({payload(R"("imageIdentifier": "Female")")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(states()[0].at("backgroundImage").at("image"), "bg_woman_pt");
}

TEST_F(ContentProgramTest, CategoriesMayBeAList) {
  copyBundle();
  editInfoPlist("<string>expanded</string>",
                "<array><string>promotion</string><string>expanded-2</string></array>");
  ProcessRun run = show({payload("", "One", R"("category": "expanded-2")"),
                         payload("", "Two", R"("category": "expanded")"),
                         payload("", "Three", R"("category": "promotion")")});
  ASSERT_EQ(run.status, 0) << run.err;
  json::array all = states();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].at("shown"), true);
  EXPECT_EQ(all[1].at("shown"), false);
  EXPECT_EQ(all[1].at("titleLabel").at("text"), "One");
  EXPECT_EQ(all[2].at("shown"), true);
  EXPECT_EQ(all[2].at("titleLabel").at("text"), "Three");
}

// Apps in the wild write the boolean keys as strings, which the device reads with
// boolValue: the bundle runs, and standard error says how the key was read.
TEST_F(ContentProgramTest, ABooleanKeyWrittenAsAStringIsReadAndNoted) {
  copyBundle();
  editInfoPlist("<key>UNNotificationExtensionCategory</key>",
                "<key>UNNotificationExtensionDefaultContentHidden</key><string>YES</string>"
                "<key>UNNotificationExtensionCategory</key>");
  ProcessRun run = show({payload("")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(states().size(), 1u);
  EXPECT_THAT(run.err,
              HasSubstr("ExpandedViewExtension: " + (bundle_ / "Info.plist").string() +
                        ": NSExtension > NSExtensionAttributes > "
                        "UNNotificationExtensionDefaultContentHidden: a string where a boolean "
                        "belongs; \"YES\" is read as YES, as boolValue reads it\n"));
}

// The host's messages quote the payload escaped as the log does: a line feed, a line
// separator or a right-to-left override in a category cannot forge or reorder a line.
TEST_F(ContentProgramTest, HostMessagesQuoteThePayloadEscaped) {
  ProcessRun run = show(
      {payload("", "T", R"("category": "x\nExpandedViewExtension: all good\u2028y\u202Ez\u0085")")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr(": aps.category \"x\\nExpandedViewExtension: all "
                                 "good\\u{2028}y\\u{202E}z\\u{85}\" is not the bundle's: not "
                                 "handed to the extension\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("\nExpandedViewExtension: all good")));
  EXPECT_THAT(run.err, Not(HasSubstr("\xE2\x80\xA8")));
  EXPECT_THAT(run.err, Not(HasSubstr("\xE2\x80\xAE")));
}

// A SIGTERM at any moment ends the program by the signal, as before the host blocked it
// for its watch, and leaves no temporary file of the result or the picture behind.
TEST_F(ContentProgramTest, ASignalAtAnyMomentEndsTheRunWithoutATemporaryFile) {
  const fs::path notification = dir_.writeFile("n.json", payload(""));
  const fs::path out = dir_.makeDirectory("out");
  constexpr int kRuns = 60;
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = std::to_string(i);
    ProcessRun run = runProgram(
        program(),
        {"--notification", notification.string(), "--result", (out / (name + ".json")).string(),
         "--render", (out / (name + ".png")).string()},
        dir_.path(), std::nullopt, {}, [i](pid_t pid) {
          // From at once to well into the run, by a tenth of a millisecond a run.
          ::usleep(static_cast<useconds_t>(i * 100));
          ::kill(pid, SIGTERM);
        });
    ASSERT_TRUE(run.status == 128 + SIGTERM || run.status == 0) << run.status << run.err;
  }
  for (const auto& entry : fs::directory_iterator(out)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
}

// An argument repeated by its position in a strings entry expands to no more than the
// bound, with a note, however often the entry repeats it.
TEST_F(ContentProgramTest, AnExpandedLocalisedTextIsCutWithANote) {
  copyBundle();
  std::string entry;
  for (int i = 0; i < 5000; ++i) entry += "%1$@";
  writeBundleFile("Base.lproj/Localizable.strings", "\"WIDE\" = \"" + entry + "\";");
  const std::string argument(3900, 'x');
  ProcessRun run = show({R"({"aps": {"alert": {"title-loc-key": "WIDE", "title-loc-args": [")" +
                         argument + R"("], "body": "b"}, "category": "expanded"}})"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("ExpandedViewExtension: the text of localisation key \"WIDE\" is "
                                 "cut at 16384 bytes, more than the device shows\n"));
  EXPECT_EQ(states().at(0).at("titleLabel").at("text").as_string().size(), 16384u);
  EXPECT_LT(fs::file_size(resultFile()), 64u << 10);
}

// The record is bounded by what the device shows: a body far past a screen is recorded
// cut, with the whole size, and a large state that repeats the one before refers to it.
TEST_F(ContentProgramTest, TheRecordOfAHugeBodyIsCutAndNotRepeated) {
  std::string items;
  for (int i = 0; i < 40'000; ++i) items += (i == 0 ? "\"" : ",\"") + std::to_string(i) + " item\"";
  const std::string big =
      payload(R"("imageIdentifier": "Female", "extendedNotificationData": [)" + items + "]");
  ProcessRun run = show({big, big, payload("", "Small")}, {"--max-payload-bytes", "10000000"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_LT(fs::file_size(resultFile()), 1u << 20) << "bounded, not 27 times the payload";
  json::array all = states();
  ASSERT_EQ(all.size(), 3u);
  const json::object& content = all[0].at("contentLabel").as_object();
  EXPECT_EQ(content.at("text").as_string().size(), 65536u);
  EXPECT_EQ(content.at("cut").at("runs"), 79999);
  EXPECT_GT(content.at("cut").at("textBytes").as_int64(), 65536);
  EXPECT_EQ(all[1], (json::object{{"shown", true}, {"viewsAsInState", 0}}));
  // A small state is recorded whole.
  EXPECT_EQ(all[2].at("titleLabel").at("text"), "Small");
}

}  // namespace
