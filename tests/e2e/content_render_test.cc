// The built ExpandedViewExtension program drawing its expanded view (--render), run as a
// process on real payload files; the PNG it writes is read back with cairo and its pixels
// are checked against the bundle's own storyboard and pictures. Also: the service
// program links no rendering library.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "tests/e2e/program_harness.h"
#include "tests/platform/render/picture_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace {

namespace fs = std::filesystem;
using e2e::kBannerTool;
using e2e::kContentBundle;
using e2e::kContentProgram;
using e2e::kServiceProgram;
using platform::testing::PixelRect;
using platform::testing::Pixels;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;

// Pixels per point for the pictures that --render writes with no device chosen: the view is 375 x
// 300 points, so its picture must be 750 x 600 pixels. Storyboard frames are in points and have to
// be multiplied by this before they can be compared with pixel positions.
constexpr double kScale = 2.0;
// The colour "sunflowerYellowThree" of the bundle's catalogue, in 8-bit sRGB.
constexpr RGBA kSunflowerYellowThree{254, 207, 48, 255};

// The outlets' frames in pixels, as the bundle's storyboard gives them.
std::map<std::string, PixelRect> outletFrames() {
  // An outlet holds only the id of the view it points at, so the outlets are joined with the root
  // view's direct subviews by id, and each frame found is stored under the outlet's property name,
  // such as "titleLabel". A view nested deeper than one level would not be found.
  std::shared_ptr<platform::NSError> error;
  const auto file =
      platform::readStoryboard(kContentBundle / "Base.lproj" / "MainInterface.storyboard", &error);
  // The message is evaluated only when the check fails, so `error` is not dereferenced after a
  // successful read, when it may still be null.
  EXPECT_TRUE(file.has_value()) << error->localizedDescription();
  std::map<std::string, PixelRect> frames;
  // EXPECT_TRUE does not stop the function, and the fatal ASSERT form cannot be used in one that
  // returns a value, so this return keeps the loops from reading an absent file.
  if (!file) return frames;
  for (const auto& outlet : file->outlets) {
    for (const auto& view : file->view.subviews) {
      if (view.id != outlet.destination || !view.frame) continue;
      const platform::CGRect& frame = *view.frame;
      frames[outlet.property] = platform::testing::pixelRect(
          frame.origin.x, frame.origin.y, frame.size.width, frame.size.height, kScale);
    }
  }
  // An outlet whose view is not found or has no frame adds no entry and shows up here as a count
  // below three. The tests then look frames up with at(), which throws for an absent name.
  EXPECT_EQ(frames.size(), 3u);
  return frames;
}

// Builds a notification's JSON. An empty identifier or list leaves its key out instead of writing
// an empty value: payload("", {}) holds nothing but "aps" with the alert's title and the category.
// The title is in every payload, so a test can count on text in the title label.
std::string payload(const std::string& imageIdentifier, const std::vector<std::string>& items) {
  boost::json::object aps;
  aps["alert"] = boost::json::object{{"title", "Your autumn picks"}};
  aps["category"] = "expanded";
  boost::json::object document;
  document["aps"] = std::move(aps);
  if (!imageIdentifier.empty()) document["imageIdentifier"] = imageIdentifier;
  if (!items.empty()) {
    boost::json::array list;
    for (const auto& item : items) list.emplace_back(item);
    document["extendedNotificationData"] = std::move(list);
  }
  return boost::json::serialize(document);
}

// Forty short items, "Item 0 of a long list" to "Item 39 of a long list". The tests rely on this
// being more than the content label can hold, so shortening the list may stop the text from being
// truncated.
std::vector<std::string> manyItems() {
  std::vector<std::string> items;
  for (int i = 0; i < 40; ++i) items.push_back("Item " + std::to_string(i) + " of a long list");
  return items;
}

// Each test gets a fresh fixture and so starts with its own folder and the built program. Within a
// test, show() runs `program_` and leaves its record in `result_`, which lastState() reads;
// useManPicture() redirects later show() calls to an altered copy of the bundle.
class ContentRenderTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test's body, so a program that was not built gives one clear
  // message instead of a series of failed runs.
  void SetUp() override { ASSERT_TRUE(fs::exists(kContentProgram)) << kContentProgram; }

  // Shows `json` with --result and, unless `picture` is empty, --render.
  ProcessRun show(const std::string& json, const fs::path& picture,
                  const std::vector<std::string>& extra = {}) {
    // The payload and the result go to the same two files on every call, so a second call replaces
    // the first one's record. A test that compares two runs must read the first result before it
    // starts the second.
    const fs::path notification = dir_.writeFile("notification.json", json);
    std::vector<std::string> args{"--notification", notification.string(), "--result",
                                  result_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!picture.empty()) {
      args.push_back("--render");
      args.push_back(picture.string());
    }
    return runProgram(program_, args, dir_.path());
  }

  // Works on a copy of the bundle from now on whose bg_man_pt imageset holds `files`
  // (name and bytes; empty bytes: the file is already there) and `contents`.
  void useManPicture(const std::string& contents,
                     const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path bundle = dir_.path() / "Copy.appex";
    // Some tests call this once per case. Without the removal, the second call would fail, because
    // a recursive copy without an overwrite option refuses files that already exist.
    fs::remove_all(bundle);
    fs::copy(kContentBundle, bundle, fs::copy_options::recursive);
    const fs::path set = bundle / "Assets.xcassets/bg_man_pt.imageset";
    // The imageset is emptied first so that the catalogue's original picture cannot be picked up;
    // afterwards it holds just the given contents and files.
    fs::remove_all(set);
    fs::create_directories(set);
    // writeFile() is given names relative to the temporary folder, so the absolute path in the
    // copied bundle is turned back into a relative one.
    dir_.writeFile(fs::relative(set / "Contents.json", dir_.path()).string(), contents);
    for (const auto& [name, bytes] : files) {
      dir_.writeFile(fs::relative(set / name, dir_.path()).string(), bytes);
    }
    // The copy's own executable is run because the program works with the bundle it lies in.
    // Running the built one would draw the unchanged picture.
    program_ = bundle / "ExpandedViewExtension";
  }

  // The last entry of "states" is what the view held at the end of the run. It is returned by
  // value, so a test may erase keys from it without touching anything shared.
  boost::json::object lastState() const {
    const boost::json::value document = boost::json::parse(readFile(result_));
    return document.at("states").as_array().back().as_object();
  }

  // The declaration order matters: `result_` and `picture_` are built from dir_.path() and members
  // are initialised from top to bottom, so `dir_` has to stay above them.
  TempDir dir_;
  fs::path program_ = kContentProgram;
  fs::path result_ = dir_.path() / "result.json";
  fs::path picture_ = dir_.path() / "expanded.png";
  // Read from the built bundle, not from a copy. The frames stay valid for the copies because the
  // tests change only asset catalogue entries there, not the storyboard.
  std::map<std::string, PixelRect> frames_ = outletFrames();
};

TEST_F(ContentRenderTest, ThePictureShowsTheChosenBackgroundAndTextOnlyInTheLabels) {
  const struct {
    const char* label;
    std::string imageIdentifier;
    std::vector<std::string> items;
    const char* picture;  // the asset expected where the image view is; null: none
    const char* other;    // an asset that must not be there
  } kCases[] = {
      {"a list on the woman's picture",
       "Female",
       {"Wool coats", "Ankle boots", "Scarves"},
       "bg_woman_pt",
       "bg_man_pt"},
      {"a list on the man's picture",
       "Male",
       {"Team news", "Live ticker"},
       "bg_man_pt",
       "bg_woman_pt"},
      {"a title alone, no picture", "", {}, nullptr, "bg_man_pt"},
  };
  // The @2x file has one pixel for each pixel of a picture drawn at scale 2, so asset and result
  // can be compared at the same coordinates without resampling.
  const auto asset = [](const char* name) {
    return Pixels(kContentBundle / "Assets.xcassets" / (std::string(name) + ".imageset") /
                  (std::string(name) + "@2x.png"));
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = show(payload(c.imageIdentifier, c.items), picture_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const Pixels picture(picture_);
    ASSERT_EQ(picture.width(), 750);
    ASSERT_EQ(picture.height(), 600);

    // What the picture shows without any text: the asset, or the root view's colour
    // (#1B2A3A in the interface file) where the image view has no picture.
    std::optional<Pixels> background;
    if (c.picture != nullptr) {
      background.emplace(asset(c.picture));
      // Fatal because the loop below reads the asset at the picture's own coordinates. An asset of
      // another width would be compared at the wrong places or read past its edge.
      ASSERT_EQ(background->width(), 750);
    }
    const Pixels other = asset(c.other);
    const RGBA rootColour{0x1B, 0x2A, 0x3A, 255};
    const auto backgroundAt = [&](int x, int y) {
      return background ? background->at(x, y) : rootColour;
    };

    const PixelRect& title = frames_.at("titleLabel");
    const PixelRect& content = frames_.at("contentLabel");
    // Every pixel is put into one of three areas, title, content or elsewhere, with the title
    // taking any overlap. A pixel counts as text when it differs from the background expected at
    // that spot, so no glyph shapes or fonts have to be known.
    int textInTitle = 0, textInContent = 0, textElsewhere = 0, outside = 0, likeOther = 0;
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        // The tolerance of 8 absorbs small differences from decoding and drawing the background.
        // The bool is added to the counters below as 0 or 1.
        const bool text = !picture.at(x, y).near(backgroundAt(x, y), 8);
        if (title.contains(x, y)) {
          textInTitle += text;
        } else if (content.contains(x, y)) {
          textInContent += text;
        } else {
          textElsewhere += text;
          ++outside;
          likeOther += picture.at(x, y).near(other.at(x, y), 8);
        }
      }
    }
    // The threshold is far below what a line of text covers, yet high enough that a few stray
    // pixels do not pass for a title.
    EXPECT_GT(textInTitle, 200) << "the title is drawn in its label";
    EXPECT_EQ(textElsewhere, 0) << "nothing but the background outside the labels";
    // The check tells the pictures apart: the other one does not match there.
    EXPECT_LT(likeOther, outside / 4);
    if (c.items.empty()) {
      EXPECT_EQ(textInContent, 0);
    } else {
      EXPECT_GT(textInContent, 200) << "the body is drawn in its label";
    }

    // The separators' colour stands in the body exactly when there is a list of more than
    // one item; neither picture has it.
    const auto isSeparator = [](const RGBA& p) { return p.near(kSunflowerYellowThree, 4); };
    const int separatorPixels = picture.count(content, isSeparator);
    if (c.items.size() > 1) {
      EXPECT_GT(separatorPixels, 10);
    } else {
      EXPECT_EQ(separatorPixels, 0);
    }
    // The count over the whole picture equals the count inside the content label, so no separator
    // colour was drawn anywhere else.
    EXPECT_EQ(picture.count(picture.all(), isSeparator), separatorPixels);
  }
}

TEST_F(ContentRenderTest, ABodyTooLongForItsLabelIsCutAndReportedAsTruncated) {
  const struct {
    const char* label;
    std::vector<std::string> items;
    bool truncated;
  } kCases[] = {
      {"forty items", manyItems(), true},
      {"three items", {"Wool coats", "Ankle boots", "Knitted scarves"}, false},
  };
  // The payloads below name "Male", so this is the picture behind the text. Any pixel that differs
  // from it inside the label belongs to the body.
  const Pixels background(kContentBundle / "Assets.xcassets/bg_man_pt.imageset/bg_man_pt@2x.png");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = show(payload("Male", c.items), picture_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lastState().at("contentLabel").at("truncated"), c.truncated);

    const Pixels picture(picture_);
    const PixelRect& content = frames_.at("contentLabel");
    // Rows are scanned from top to bottom and each hit overwrites the last, so this ends as the
    // lowest row with text. It stays -1 when nothing is drawn, which the fatal check below catches
    // before the position is judged.
    int lowestTextRow = -1;
    for (int y = content.y0; y < content.y1; ++y) {
      for (int x = content.x0; x < content.x1; ++x) {
        if (!picture.at(x, y).near(background.at(x, y), 8)) lowestTextRow = y;
      }
    }
    ASSERT_GE(lowestTextRow, content.y0) << "the body is drawn";
    // The last drawn line ends whole inside the label: no line is cut by its bottom edge.
    EXPECT_LT(lowestTextRow, content.y1 - 4);
    if (c.truncated) {
      // A cut body fills the label: its last line is in the label's lower part.
      EXPECT_GT(lowestTextRow, content.y0 + (content.y1 - content.y0) * 3 / 4);
    }
  }
}

TEST_F(ContentRenderTest, RenderingChangesNothingElseInTheResult) {
  const std::string json = payload("Female", manyItems());
  // The empty path makes show() leave --render out, so the two runs differ in that option alone.
  ProcessRun plain = show(json, {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Has to be read before the second run, which writes its record to the same file.
  boost::json::object withoutRender = lastState();
  EXPECT_FALSE(withoutRender.at("contentLabel").as_object().contains("truncated"));

  ProcessRun drawn = show(json, picture_);
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  boost::json::object withRender = lastState();
  EXPECT_EQ(withRender.at("contentLabel").at("truncated"), true);
  // Each label outlet says whether its drawn text was cut; nothing else changes.
  EXPECT_EQ(withRender.at("titleLabel").at("truncated"), false);
  // With the two keys known to come from drawing taken out, the states must be equal in full. JSON
  // objects compare without regard to key order, so only added, lost or changed values would fail.
  withRender["contentLabel"].as_object().erase("truncated");
  withRender["titleLabel"].as_object().erase("truncated");
  EXPECT_EQ(withRender, withoutRender);
  EXPECT_EQ(drawn.out, plain.out);
  EXPECT_EQ(drawn.out, "");
}

TEST_F(ContentRenderTest, APictureThatCannotBeWrittenExits73AndKeepsTheResult) {
  const std::string json = payload("Female", manyItems());
  ASSERT_EQ(show(json, picture_).status, 0);
  // The reference comes from a run that did draw. A failed write must therefore still leave a
  // record with the layout results that only drawing adds, such as "truncated".
  const std::string goodResult = readFile(result_);
  // Removed here and after each case, so that the record read in the loop can only have been
  // written by that case's own run and not left over from an earlier one.
  fs::remove(result_);

  const fs::path folder = dir_.makeDirectory("a-folder");
  const struct {
    const char* label;
    fs::path picture;
  } kCases[] = {
      {"a folder that does not exist", dir_.path() / "no-such-folder" / "expanded.png"},
      {"a folder in place of the file", folder},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = show(json, c.picture);
    EXPECT_EQ(run.status, 73);
    EXPECT_THAT(run.err, HasSubstr("--render"));
    EXPECT_THAT(run.err, HasSubstr(c.picture.string()));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(result_), goodResult) << "the record is written all the same";
    fs::remove(result_);
  }
  // The failed attempt must not have deleted the folder or put a file in its place.
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ContentRenderTest, TheAppearanceChoosesTheCatalogueColourAndIsNamedInTheResult) {
  // The bundle copied with its separator colour given for light, dark (in display-P3) and
  // dark with increased contrast (UIKit's red).
  const fs::path bundle = dir_.path() / "Appearances.appex";
  fs::copy(kContentBundle, bundle, fs::copy_options::recursive);
  dir_.writeFile("Appearances.appex/Assets.xcassets/sunflowerYellowThree.colorset/Contents.json",
                 R"({ "colors" : [
  { "color" : { "color-space" : "srgb", "components" : {
      "alpha" : "1.000", "blue" : "0.188", "green" : "0.812", "red" : "0.996" } },
    "idiom" : "universal" },
  { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
    "color" : { "color-space" : "display-p3", "components" : {
      "alpha" : "1.000", "blue" : "0.900", "green" : "0.600", "red" : "0.200" } },
    "idiom" : "universal" },
  { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" },
                      { "appearance" : "contrast", "value" : "high" } ],
    "color" : { "platform" : "ios", "reference" : "systemRedColor" },
    "idiom" : "universal" } ],
  "info" : { "author" : "xcode", "version" : 1 } })");
  // The record keeps the catalogue's own numbers and colour space, while the picture is in sRGB.
  // Light is 0.996 * 255 = 254, 0.812 * 255 = 207 and 0.188 * 255 = 48. The dark display-P3 colour
  // 0.2, 0.6, 0.9 lies outside sRGB: its red comes out negative and is clamped to 0, and the rest
  // gives 156 and 236. Light with high contrast has no entry of its own and falls back to the one
  // without appearances.
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* appearance;
    const char* contrast;
    RGBA separator;                 // as drawn, in sRGB
    const char* colorSpace;         // as the result gives it
    std::array<double, 4> rgba;     // the catalogue's numbers
  } kCases[] = {
      {"default", {}, "light", "normal", kSunflowerYellowThree, "srgb", {0.996, 0.812, 0.188, 1.0}},
      {"dark", {"--appearance", "dark"}, "dark", "normal", {0, 156, 236, 255}, "display-p3",
       {0.2, 0.6, 0.9, 1.0}},
      {"dark, high contrast", {"--appearance", "dark", "--contrast", "high"}, "dark", "high",
       {255, 105, 97, 255}, "srgb", {1.0, 105 / 255.0, 97 / 255.0, 1.0}},
      {"light, high contrast", {"--contrast", "high"}, "light", "high", kSunflowerYellowThree,
       "srgb", {0.996, 0.812, 0.188, 1.0}},
  };
  const fs::path notification =
      dir_.writeFile("notification.json", payload("Male", {"Wool coats", "Ankle boots"}));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args{"--notification", notification.string(), "--result",
                                  result_.string(), "--render", picture_.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessRun run = runProgram(bundle / "ExpandedViewExtension", args, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::value document = boost::json::parse(readFile(result_));
    EXPECT_EQ(document.at("appearance"), c.appearance);
    EXPECT_EQ(document.at("contrast"), c.contrast);
    // Runs without a colour or with another one are skipped, so the loop could pass without
    // checking anything. This flag makes the separator's absence a failure.
    bool found = false;
    for (const auto& runJSON :
         document.at("states").at(0).at("contentLabel").at("attributedText").at("runs").as_array()) {
      const auto* color = runJSON.as_object().if_contains("foregroundColor");
      if (color == nullptr || color->at("name") != "sunflowerYellowThree") continue;
      found = true;
      EXPECT_EQ(color->at("colorSpace"), c.colorSpace);
      const auto& rgba = color->at("rgba").as_array();
      // The tolerance is far finer than one 8-bit step, about 0.004, so the record has to carry
      // the catalogue's values and not ones rounded for drawing.
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rgba[i].to_number<double>(), c.rgba[i], 1e-9);
    }
    EXPECT_TRUE(found) << "the separator run names its colour";
    const Pixels picture(picture_);
    const auto isSeparator = [&c](const RGBA& p) { return p.near(c.separator, 3); };
    EXPECT_GT(picture.count(frames_.at("contentLabel"), isSeparator), 10);
  }

  // An unknown value is refused as a usage error that names the option; it does not fall back to
  // the light appearance.
  const ProcessRun wrong = runProgram(bundle / "ExpandedViewExtension",
                                      {"--notification", notification.string(), "--appearance", "dim"},
                                      dir_.path());
  EXPECT_EQ(wrong.status, 64);
  EXPECT_THAT(wrong.err, HasSubstr("--appearance"));
}

// Two colours, red on the left and blue on the right, as each format gives them.
std::string twoColourSVG(const std::string& extra) {
  // `extra` is placed inside the opening svg tag, so it has to be written as attributes. The
  // halves meet at 187.5 of 375 units, which is pixel column 375 at scale 2.
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 375 300\" " + extra +
         "><rect width=\"187.5\" height=\"300\" fill=\"#FF0000\"/>"
         "<rect x=\"187.5\" width=\"187.5\" height=\"300\" fill=\"#0000FF\"/></svg>";
}

// The page is 375 x 300 points, the size of the view, with the same two halves as the SVG. The
// bytes are returned because useManPicture() writes its files from strings.
std::string twoColourPDF(const TempDir& dir) {
  const fs::path file = dir.path() / "made.pdf";
  platform::testing::writePDF(file, 375, 300, [](cairo_t* context) {
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_rectangle(context, 0, 0, 187.5, 300);
    cairo_fill(context);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_rectangle(context, 187.5, 0, 187.5, 300);
    cairo_fill(context);
  });
  return readFile(file);
}

std::string twoColourHEIC(const TempDir& dir) {
  const fs::path file = dir.path() / "made.heic";
  // A bitmap has a size in pixels, so this one is 750 x 600, twice the size of the vector
  // fixtures, and is listed in its imageset as the 2x picture.
  platform::testing::writeHEIF(
      file, platform::testing::twoColourSurface(750, 600, 0xFF0000, 0x0000FF).get());
  return readFile(file);
}

TEST_F(ContentRenderTest, VectorAndHEICImageSetsAreDrawnAndTheChosenFileIsNamed) {
  const std::string vectorSet = R"({"images" : [{ "filename" : "%s", "idiom" : "universal" }],
    "properties" : { "preserves-vector-representation" : true }, "info" : { "version" : 1 }})";
  const auto contents = [&vectorSet](const std::string& file) {
    std::string text = vectorSet;
    // Replaces the two characters of the placeholder with the file name. The template is copied
    // first so that each call still finds one.
    text.replace(text.find("%s"), 2, file);
    return text;
  };
  const RGBA kRed{255, 0, 0, 255};
  const RGBA kBlue{0, 0, 255, 255};
  const RGBA kSystemBlue{0, 122, 255, 255};
  const RGBA kRoot{0x1B, 0x2A, 0x3A, 255};
  // A template picture lends only its shape: the red half is painted in the tint, and the right
  // half, which the SVG leaves uncovered, shows the root view's colour. In the HEIC case the 3x
  // entry's bytes are no PNG at all, so choosing it at scale 2 could not give the expected
  // colours.
  const struct {
    const char* label;
    std::string contents;
    std::vector<std::pair<std::string, std::string>> files;
    const char* file;  // what the result names
    RGBA left, right;  // at the bottom corners, outside the labels
    std::vector<std::string> appearance = {};
  } kCases[] = {
      {"a PDF", contents("bg.pdf"), {{"bg.pdf", twoColourPDF(dir_)}}, "bg.pdf", kRed, kBlue},
      {"an SVG", contents("bg.svg"), {{"bg.svg", twoColourSVG("")}}, "bg.svg", kRed, kBlue},
      {"a HEIC picture at 2x",
       R"({"images" : [{ "filename" : "bg@2x.heic", "idiom" : "universal", "scale" : "2x" },
                       { "filename" : "bg@3x.png", "idiom" : "universal", "scale" : "3x" }]})",
       {{"bg@2x.heic", twoColourHEIC(dir_)}, {"bg@3x.png", "not drawn"}},
       "bg@2x.heic",
       kRed,
       kBlue},
      {"a template SVG in the default tint",
       R"({"images" : [{ "filename" : "mark.svg", "idiom" : "universal" }],
           "properties" : { "template-rendering-intent" : "template",
                            "preserves-vector-representation" : true }})",
       {{"mark.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 375 300\">"
         "<rect width=\"187.5\" height=\"300\" fill=\"#FF0000\"/></svg>"}},
       "mark.svg",
       kSystemBlue,
       kRoot},
      {"a template SVG in the dark default tint",
       R"({"images" : [{ "filename" : "mark.svg", "idiom" : "universal" }],
           "properties" : { "template-rendering-intent" : "template",
                            "preserves-vector-representation" : true }})",
       {{"mark.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 375 300\">"
         "<rect width=\"187.5\" height=\"300\" fill=\"#FF0000\"/></svg>"}},
       "mark.svg",
       RGBA{10, 132, 255, 255},
       kRoot,
       {"--appearance", "dark"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    useManPicture(c.contents, c.files);
    // "Male" selects the replaced imageset, and the empty item list leaves the body without text.
    const ProcessRun run = show(payload("Male", {}), picture_, c.appearance);
    ASSERT_EQ(run.status, 0) << run.err;
    // A picture that cannot be drawn is only reported on the error stream and the program still
    // exits with 0, so the status alone does not show that the picture was drawn.
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("is not drawn")));
    EXPECT_EQ(lastState().at("backgroundImage"),
              (boost::json::object{{"image", "bg_man_pt"}, {"file", c.file}}));
    const Pixels picture(picture_);
    ASSERT_EQ(picture.width(), 750);
    // The points lie 8 pixels in from the edges of the 750 x 600 picture: 742 is 750 - 8 and 592
    // is 600 - 8. Probing both the top and the bottom on the left shows that the picture covers
    // the full height.
    for (const auto& [x, y, expected] :
         {std::tuple{8, 592, c.left}, std::tuple{8, 8, c.left}, std::tuple{742, 592, c.right}}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      const RGBA got = picture.at(x, y);
      // The wide tolerance leaves room for HEIC's lossy coding and colour conversion, while red
      // and blue remain far apart.
      EXPECT_TRUE(got.near(expected, 40)) << got.r << " " << got.g << " " << got.b;
    }
  }
}

TEST_F(ContentRenderTest, TheImageSetsEntryIsTheOneForTheAppearance) {
  const auto svg = [](const char* fill) {
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 375 300\">"
                       "<rect width=\"375\" height=\"300\" fill=\"") +
           fill + "\"/></svg>";
  };
  // The entries are set against each other to show which wins. In light with normal contrast the
  // iPhone entry beats the universal one, so any.svg is never chosen. In dark, the universal dark
  // entry beats the iPhone entry that names no appearance, so appearance outweighs idiom. With
  // dark and high contrast together, the entry naming both beats those naming one.
  useManPicture(R"({"images" : [
    { "filename" : "any.svg", "idiom" : "universal" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" } ],
      "filename" : "dark.svg", "idiom" : "universal" },
    { "appearances" : [ { "appearance" : "luminosity", "value" : "dark" },
                        { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "dark-high.svg", "idiom" : "universal" },
    { "appearances" : [ { "appearance" : "contrast", "value" : "high" } ],
      "filename" : "high.svg", "idiom" : "universal" },
    { "filename" : "phone.svg", "idiom" : "iphone" }]})",
                {{"any.svg", svg("#FF0000")},
                 {"dark.svg", svg("#00FF00")},
                 {"dark-high.svg", svg("#0000FF")},
                 {"high.svg", svg("#FFFF00")},
                 {"phone.svg", svg("#FF00FF")}});
  const struct {
    std::vector<std::string> args;
    const char* file;
    RGBA colour;
  } kCases[] = {
      {{}, "phone.svg", {255, 0, 255, 255}},
      {{"--appearance", "dark"}, "dark.svg", {0, 255, 0, 255}},
      {{"--appearance", "dark", "--contrast", "high"}, "dark-high.svg", {0, 0, 255, 255}},
      {{"--contrast", "high"}, "high.svg", {255, 255, 0, 255}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    const ProcessRun run = show(payload("Male", {}), picture_, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lastState().at("backgroundImage").at("file"), c.file);
    // Each file is one flat colour of its own, so a single pixel tells which was drawn, and no
    // tolerance is needed. Together with the name above, this shows that the file recorded is also
    // the file drawn.
    EXPECT_TRUE(Pixels(picture_).at(8, 592).near(c.colour, 0));
  }
}

TEST_F(ContentRenderTest, APictureBeyondTheSideBoundIsReportedAndTheViewDrawnWithoutIt) {
  // A PNG header of 20000 x 20000: refused before anything else of it is read.
  std::string png = readFile(kContentBundle / "Assets.xcassets/bg_man_pt.imageset/bg_man_pt@2x.png");
  // In a PNG, 8 bytes of signature and 8 of chunk length and type come first, so width and height
  // are the big-endian numbers at offsets 16 and 20; 0x4E20 is 20000. The length is passed to the
  // string explicitly because the bytes contain zeros, which would otherwise end it at once.
  png.replace(16, 8, std::string("\x00\x00\x4E\x20\x00\x00\x4E\x20", 8));
  useManPicture(R"({"images" : [{ "filename" : "bg@2x.png", "idiom" : "universal", "scale" : "2x" }]})",
                {{"bg@2x.png", png}});
  const ProcessRun run = show(payload("Male", {}), picture_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("\"bg_man_pt\" is not drawn"));
  EXPECT_THAT(run.err, HasSubstr("bg@2x.png: expected a picture of at most 16384 pixels a side, not 20000x20000\n"));
  // The result still says what the view holds; the picture shows the root's colour.
  EXPECT_EQ(lastState().at("backgroundImage").at("file"), "bg@2x.png");
  const Pixels picture(picture_);
  EXPECT_TRUE(picture.at(8, 592).near(RGBA{0x1B, 0x2A, 0x3A, 255}, 0));
}

// What a program needs from the dynamic linker: the NEEDED libraries that ldd resolves.
std::string linkedLibraries(const fs::path& program, const TempDir& dir) {
  // ldd follows dependencies of dependencies, so a library pulled in indirectly is listed too. It
  // does not see what a program loads by itself while running.
  const ProcessRun run = runProgram("ldd", {program.string()}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST_F(ContentRenderTest, OnlyTheContentProgramLinksTheRenderingLibraries) {
  // The fixture's set-up checks only the content program, so the service program has to be checked
  // here.
  ASSERT_TRUE(fs::exists(kServiceProgram)) << kServiceProgram;
  const std::string service = linkedLibraries(kServiceProgram, dir_);
  const std::string content = linkedLibraries(kContentProgram, dir_);
  // The names are stems without a version, so "libcairo" also matches "libcairo.so.2" and its
  // companion libraries.
  for (const char* library :
       {"libcairo", "libpango", "libfontconfig", "libfreetype", "libharfbuzz", "libjpeg",
        "liblcms2", "libpoppler", "librsvg", "libheif"}) {
    SCOPED_TRACE(library);
    EXPECT_THAT(service, ::testing::Not(HasSubstr(library)));
  }
  // These also show that the lists are real: if ldd printed nothing, all the checks for absence
  // would pass.
  EXPECT_THAT(content, HasSubstr("libcairo"));
  EXPECT_THAT(content, HasSubstr("libpango"));
  // Nor does it link the storyboard's XML reader.
  EXPECT_THAT(service, ::testing::Not(HasSubstr("libxml2")));
  EXPECT_THAT(content, HasSubstr("libxml2"));
  // FFmpeg is loaded by the banner tool only when it draws a video's frame, libheif,
  // poppler and librsvg by either program only when it draws a picture of their format
  // (the vector and HEIC sets above are drawn so): no program pays for their libraries at
  // start.
  const std::string banner = linkedLibraries(kBannerTool, dir_);
  for (const char* library :
       {"libavformat", "libavcodec", "libswscale", "libpoppler", "librsvg", "libheif"}) {
    SCOPED_TRACE(library);
    EXPECT_THAT(service, ::testing::Not(HasSubstr(library)));
    EXPECT_THAT(content, ::testing::Not(HasSubstr(library)));
    EXPECT_THAT(banner, ::testing::Not(HasSubstr(library)));
  }
  // Nor are they loaded for the bundle's own pictures, which are PNG; the dynamic linker
  // names every library it loads.
  const fs::path notification = dir_.writeFile("notification.json", payload("Male", {}));
  // ldd cannot show libraries opened during a run, so the dynamic linker is asked to trace them.
  // LD_DEBUG=files makes it write a line with "file=" and the library's name to the error stream
  // for each one, including those opened on demand.
  const ProcessRun drawn =
      runProgram(kContentProgram,
                 {"--notification", notification.string(), "--render", picture_.string()},
                 dir_.path(), std::nullopt, {"LD_DEBUG=files"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  // Confirms that the trace was written, without which the absence checks below would prove
  // nothing.
  EXPECT_THAT(drawn.err, HasSubstr("file=libpango"));
  for (const char* library : {"libpoppler", "librsvg", "libheif"}) {
    EXPECT_THAT(drawn.err, ::testing::Not(HasSubstr("file=" + std::string(library))));
  }
  EXPECT_THAT(service, ::testing::Not(HasSubstr("libgif")));
}

}  // namespace

namespace {

// --device and --render-notification: the expanded notification as each iPhone shows it.
TEST(ContentNotificationPictureTest, EachDeviceDrawsItsScreensWidthAtItsScale) {
  TempDir dir;
  const fs::path notification = dir.writeFile(
      "n.json", R"({"aps":{"alert":{"title":"Autumn","body":"Three new looks."},"category":"expanded"},)"
                R"("imageIdentifier":"Female","extendedNotificationData":["Coats","Boots"]})");
  // The screens are 375, 393 and 430 points wide: 393 * 3 = 1179 and 430 * 3 = 1290. The
  // extension's view is 16 points narrower in each case, as in 393 - 16 = 377. The second case
  // gives the device in its hyphenated form, the others by display name, and both must be
  // accepted.
  const struct {
    const char* device;
    int width;  // pixels: the screen's points times the scale
    double scale;
    double extensionWidth;
  } kCases[] = {
      {"iPhone SE (3rd generation)", 750, 2.0, 359.0},
      {"iphone-15", 1179, 3.0, 377.0},
      {"iPhone 15 Pro Max", 1290, 3.0, 414.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.device);
    const fs::path picture = dir.path() / "notification.png";
    const fs::path view = dir.path() / "view.png";
    // Both pictures come from one run, so the whole notification and the extension's view in it
    // are laid out from the same state.
    const ProcessRun run = runProgram(
        kContentProgram,
        {"--notification", notification.string(), "--device", c.device, "--render-notification",
         picture.string(), "--render", view.string(), "--result", (dir.path() / "r.json").string()},
        dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const Pixels drawn(picture);
    EXPECT_EQ(drawn.width(), c.width);
    // The extension's own view: the platter's width, its height from the bundle's ratio (1).
    const Pixels extension(view);
    // For the iPhone SE this is 359 * 2 = 718 pixels, and the ratio of 1 makes the height 718 as
    // well.
    EXPECT_EQ(extension.width(), static_cast<int>(c.extensionWidth * c.scale));
    EXPECT_EQ(extension.height(), static_cast<int>(c.extensionWidth * c.scale));
    // Taller than the extension's view: the header and the default content are on it.
    EXPECT_GT(drawn.height(), extension.height() + static_cast<int>(60 * c.scale));
    const auto result = boost::json::parse(readFile(dir.path() / "r.json"));
    // No constraint of the storyboard may be left out of the layout, at any of the three widths.
    EXPECT_TRUE(result.at("constraintsNotLaidOut").as_array().empty());
  }
}

TEST(ContentNotificationPictureTest, BadDeviceOptionsAreUsageErrors) {
  TempDir dir;
  const fs::path notification =
      dir.writeFile("n.json", R"({"aps":{"alert":"Hello","category":"expanded"}})");
  // In the second case --render-notification is a valid option, but it needs a screen to draw for,
  // so the message has to point to the option that is absent.
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {"an unknown device", {"--device", "iPhone 99"}, "is not one of"},
      {"a notification picture without a device", {"--render-notification", "n.png"}, "--device"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"--notification", notification.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessRun run = runProgram(kContentProgram, args, dir.path());
    // The same status as for a bad --appearance value, and different from the 73 of a picture that
    // cannot be written, so a caller can tell a wrong command line from a failed write.
    EXPECT_EQ(run.status, 64);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
}

}  // namespace
