// The world's scripts as the renderer draws them and as its report tells them: the scripts
// the device draws are drawn as glyphs (their pixels, not only the report), a title is drawn
// heavier than its body in every script, each character no font here has says whether the
// device draws it, and a label that fits with little to spare says how little.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdlib>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/render/device_glyph_coverage.h"
#include "platform/render/font_substitute.h"
#include "platform/render/render_report.h"
#include "platform/render/view_renderer.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::Pixels;
using platform::testing::RGBA;

struct Drawn {
  UIRenderedPicture picture;
  UILabelDrawing drawing;
};

// `text` in white on black in a label of `width` x 60 points, as `face` of 22 points, at
// `scale` pixels a point.
Drawn draw(const std::string& text, const char* face = "AppleSDGothicNeo-Regular",
           double width = 400, long lines = 1, double scale = 2.0) {
  auto root = std::make_shared<UIView>(CGRectMake(0, 0, width + 20, 80));
  root->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, 1));
  auto label = std::make_shared<UILabel>(CGRectMake(10, 10, width, 60));
  label->setTextColor(UIColor::colorWithRed(1, 1, 1, 1));
  label->setFont(UIFont::fontWithName(face, 22.0));
  label->setNumberOfLines(lines);
  label->setText(text);
  root->addSubview(label);
  std::shared_ptr<NSError> error;
  auto picture = UIRenderView(*root, scale, &error);
  if (!picture) {
    ADD_FAILURE() << error->localizedDescription();
    return {};
  }
  const UILabelDrawing* drawing = picture->report.drawingOf(*label);
  if (drawing == nullptr) {
    ADD_FAILURE() << "the label was not drawn";
    return {};
  }
  Drawn drawn{std::move(*picture), *drawing};
  drawn.drawing.label = nullptr;
  return drawn;
}

bool ink(const RGBA& pixel) { return pixel.r > 96; }

// The sizes (pixels) of the drawing's shapes: runs of columns with ink, apart from the next
// by at least one column without.
std::vector<std::pair<int, int>> shapeSizes(const Pixels& pixels) {
  std::vector<std::pair<int, int>> sizes;
  int start = -1;
  int top = 0;
  int bottom = 0;
  for (int x = 0; x <= pixels.width(); ++x) {
    int columnTop = -1;
    int columnBottom = -1;
    for (int y = 0; x < pixels.width() && y < pixels.height(); ++y) {
      if (!ink(pixels.at(x, y))) continue;
      if (columnTop < 0) columnTop = y;
      columnBottom = y;
    }
    if (columnTop >= 0) {
      if (start < 0) {
        start = x;
        top = columnTop;
        bottom = columnBottom;
      }
      top = std::min(top, columnTop);
      bottom = std::max(bottom, columnBottom);
    } else if (start >= 0) {
      sizes.emplace_back(x - start, bottom - top + 1);
      start = -1;
    }
  }
  return sizes;
}

// How many sizes differ by more than a pixel (a shape drawn at a fractional position may
// cover one column or row more).
std::size_t distinctSizes(const std::vector<std::pair<int, int>>& sizes) {
  std::vector<std::pair<int, int>> distinct;
  for (const std::pair<int, int>& size : sizes) {
    const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const auto& other) {
      return std::abs(other.first - size.first) <= 1 && std::abs(other.second - size.second) <= 1;
    });
    if (!known) distinct.push_back(size);
  }
  return distinct.size();
}

// Six letters of each script, apart: drawn as glyphs, each letter a shape of its own size,
// where pango's box for a character no font has is one size for every character (the
// private-use row shows that the measure tells them apart).
TEST(ScriptDrawingTest, TheScriptsTheDeviceDrawsAreDrawnAsGlyphsNotBoxes) {
  const struct {
    const char* script;
    std::string letters;
  } kCases[] = {
      {"Devanagari (Hindi)", "\u0915  \u0916  \u0917  \u0918  \u091A  \u091C"},
      {"Thai", "\u0E01  \u0E1B  \u0E1D  \u0E0D  \u0E0E  \u0E25"},  // with ascenders, descenders
      {"Bengali", "\u0995  \u0996  \u0997  \u0998  \u099A  \u099C"},
      {"Tamil", "\u0B95  \u0B99  \u0B9A  \u0B9E  \u0B9F  \u0BA3"},
      {"Ethiopic", "\u1200  \u1208  \u1210  \u1218  \u1220  \u1228"},
      {"Georgian", "\u10D0  \u10D1  \u10D2  \u10D3  \u10D4  \u10D5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    const Drawn drawn = draw(c.letters);
    EXPECT_TRUE(drawn.drawing.missingCharacters.empty());
    const auto sizes = shapeSizes(Pixels(drawn.picture.surface.get()));
    EXPECT_GE(sizes.size(), 6u);
    EXPECT_GE(distinctSizes(sizes), 3u);
  }

  const Drawn boxes = draw("\uE000  \uE001  \uE002  \uE003  \uE004  \uE005");
  EXPECT_EQ(boxes.drawing.missingCharacters.size(), 6u);
  const auto sizes = shapeSizes(Pixels(boxes.picture.surface.get()));
  EXPECT_EQ(sizes.size(), 6u);
  EXPECT_EQ(distinctSizes(sizes), 1u);
}

// The share of the label's pixels that the text's strokes cover, weighted by how much.
double strokeCoverage(const Drawn& drawn) {
  const Pixels pixels(drawn.picture.surface.get());
  double covered = 0.0;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) covered += pixels.at(x, y).r / 255.0;
  }
  return covered / (pixels.width() * pixels.height());
}

// The expanded view's title is AppleSDGothicNeo-Medium over a Regular body: its fallback
// font is asked for the medium weight and draws it, in the CJK scripts as in Arabic and
// Hebrew, as the Latin title does.
TEST(ScriptDrawingTest, ATitleIsDrawnHeavierThanItsBodyInEveryScript) {
  const struct {
    const char* script;
    std::string text;
  } kCases[] = {
      {"Latin", "Autumn picks"},
      {"Japanese", "\u79CB\u306E\u304A\u3059\u3059\u3081"},
      {"Korean", "\uAC00\uC744 \uCD94\uCC9C"},
      {"Chinese", "\u79CB\u5B63\u65B0\u54C1"},
      {"Arabic", "\u062A\u062E\u0641\u064A\u0636\u0627\u062A \u0627\u0644\u062E\u0631\u064A\u0641"},
      {"Hebrew", "\u05DE\u05D1\u05E6\u05E2 \u05E1\u05EA\u05D9\u05D5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    const Drawn title = draw(c.text, "AppleSDGothicNeo-Medium");
    const Drawn body = draw(c.text, "AppleSDGothicNeo-Regular");
    EXPECT_TRUE(title.drawing.missingCharacters.empty());
    const double heavier = strokeCoverage(title) / strokeCoverage(body);
    // The same face for both (a fallback font without a medium face) gives 1.
    EXPECT_GT(heavier, 1.06) << "title " << strokeCoverage(title) << ", body " << strokeCoverage(body);
  }
}

TEST(ScriptDrawingTest, TheTableSaysWhetherTheDeviceDrawsACharacter) {
  const struct {
    char32_t character;
    const char* script;  // "" for none
    bool deviceDraws;
    UIUnicodeCategory category;
  } kCases[] = {
      {U'A', "Latin", true, UIUnicodeCategory::kAssigned},
      {0x0915, "Devanagari", true, UIUnicodeCategory::kAssigned},
      {0x0E01, "Thai", true, UIUnicodeCategory::kAssigned},
      {0x1200, "Ethiopic", true, UIUnicodeCategory::kAssigned},
      {0xD55C, "Hangul", true, UIUnicodeCategory::kAssigned},
      {0x1F600, "Emoji", true, UIUnicodeCategory::kAssigned},
      {0xF8FF, "Private Use", true, UIUnicodeCategory::kPrivateUse},
      {0xF8FE, "", false, UIUnicodeCategory::kPrivateUse},
      {0xE0FF, "", false, UIUnicodeCategory::kPrivateUse},
      {0x100000, "", false, UIUnicodeCategory::kPrivateUse},
      // Unassigned inside a listed block (Greek) and outside any.
      {0x0378, "", false, UIUnicodeCategory::kUnassigned},
      {0x0E3B, "", false, UIUnicodeCategory::kUnassigned},
      {0x2FFFF, "", false, UIUnicodeCategory::kUnassigned},
      // Assigned, but a script the table does not list: not known to be drawn.
      {0x10900, "", false, UIUnicodeCategory::kAssigned},
      {0x0710, "", false, UIUnicodeCategory::kAssigned},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(UICodePointName(c.character));
    const UIDeviceGlyphCoverage coverage = UIDeviceGlyphCoverageOf(c.character);
    EXPECT_EQ(coverage.script, c.script);
    EXPECT_EQ(coverage.deviceDraws, c.deviceDraws);
    EXPECT_EQ(coverage.category, c.category);
  }
}

// Each script the table names a Noto family for is drawn here by that family: the font set
// the renderer accepts holds it.
TEST(ScriptDrawingTest, EachScriptOfTheTableIsDrawnByItsNotoFamily) {
  std::set<std::pair<std::string_view, char32_t>> firstOfEach;
  for (const UIDeviceScriptBlock& block : UIDeviceScriptBlocks()) {
    if (block.notoFamily.empty()) continue;
    // A letter of the block: its first (the newest letters of a block may postdate the
    // fonts, on the device as here).
    for (char32_t c = block.first; c <= block.last; ++c) {
      const GUnicodeType type = g_unichar_type(static_cast<gunichar>(c));
      if (type == G_UNICODE_OTHER_LETTER || type == G_UNICODE_UPPERCASE_LETTER ||
          type == G_UNICODE_LOWERCASE_LETTER) {
        firstOfEach.emplace(block.notoFamily, c);
        break;
      }
    }
  }
  PangoContext* context = pango_font_map_create_context(UIFontSubstituteFontMap());
  for (const auto& [family, character] : firstOfEach) {
    SCOPED_TRACE(std::string(family) + " " + UICodePointName(character));
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* wanted = pango_font_description_from_string("Roboto 16px");
    pango_font_description_set_family(wanted, std::string(UIFontSubstituteForFace("AppleSDGothicNeo-Medium").families).c_str());
    pango_font_description_set_weight(wanted, PANGO_WEIGHT_MEDIUM);
    pango_layout_set_font_description(layout, wanted);
    char utf8[8] = {};
    g_unichar_to_utf8(static_cast<gunichar>(character), utf8);
    pango_layout_set_text(layout, utf8, -1);
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    ASSERT_NE(line->runs, nullptr);
    const auto* run = static_cast<const PangoGlyphItem*>(line->runs->data);
    PangoFontDescription* got = pango_font_describe(run->item->analysis.font);
    EXPECT_EQ(pango_font_description_get_family(got), family);
    // Drawn in the medium weight it was asked for, which each of these families has but
    // Oriya's (Regular, Bold, and the extremes): its nearest is Regular.
    EXPECT_EQ(pango_font_description_get_weight(got),
              family == "Noto Sans Oriya" ? PANGO_WEIGHT_NORMAL : PANGO_WEIGHT_MEDIUM);
    pango_font_description_free(got);
    pango_font_description_free(wanted);
    g_object_unref(layout);
  }
  g_object_unref(context);
}

boost::json::object reportOf(const UILabelDrawing& drawing, const std::string& given) {
  UIRenderReportDocument document;
  document.picture = "banner";
  document.labels.push_back(UIRenderReportLabel{"body", given, drawing});
  return UIRenderReportJSON(document);
}

// What the review reads beside each missing character: the script and whether the device
// draws it. U+F8FF and an unassigned code point are drawn here as boxes for real; no font
// here lacks Devanagari, so its entry is the one a machine without it would write.
TEST(ScriptDrawingTest, AMissingCharactersEntrySaysWhetherTheDeviceDrawsIt) {
  const Drawn drawn = draw("Logo \uF8FF, \u0378 and \u0915");
  ASSERT_EQ(drawn.drawing.missingCharacters, (std::vector<char32_t>{0xF8FF, 0x0378}));
  UILabelDrawing withoutDevanagari = drawn.drawing;
  withoutDevanagari.missingCharacters.push_back(0x0915);
  const boost::json::object report = reportOf(withoutDevanagari, "Logo");
  const boost::json::array& missing = report.at("missingGlyphs").as_array();
  ASSERT_EQ(missing.size(), 3u);
  const struct {
    const char* character;
    boost::json::value script;
    const char* category;
    bool deviceDraws;
  } kCases[] = {
      {"U+F8FF", "Private Use", "private-use", true},
      {"U+0378", nullptr, "unassigned", false},
      {"U+0915", "Devanagari", "assigned", true},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(kCases[i].character);
    const boost::json::object& entry = missing[i].as_object();
    EXPECT_EQ(entry.at("label"), "body");
    EXPECT_EQ(entry.at("character"), kCases[i].character);
    EXPECT_EQ(entry.at("script"), kCases[i].script);
    EXPECT_EQ(entry.at("category"), kCases[i].category);
    EXPECT_EQ(entry.at("deviceDraws"), kCases[i].deviceDraws);
  }
}

// The report names the families a picture was drawn with, the fallbacks of other scripts
// among them, so that the review blames a font change only on pictures that font drew.
TEST(ScriptDrawingTest, TheReportNamesEveryFontFamilyTheLabelsWereDrawnWith) {
  const Drawn latin = draw("Sale");
  ASSERT_EQ(latin.drawing.fonts.size(), 1u);
  const Drawn mixed = draw("Sale \u6771\u4eac \u0e44\u0e17\u0e22 \u05e9\u05dc\u05d5\u05dd");
  std::vector<std::string> families;
  for (const UIDrawnFont& font : mixed.drawing.fonts) {
    if (std::find(families.begin(), families.end(), font.family) == families.end()) {
      families.push_back(font.family);
    }
  }
  EXPECT_EQ(families.front(), latin.drawing.fonts.front().family);
  // Han, Thai and Hebrew come from fallbacks of their own: four families, each once.
  EXPECT_EQ(families.size(), 4u) << ::testing::PrintToString(families);
  EXPECT_EQ(std::set<std::string>(families.begin(), families.end()).size(), families.size());
  const boost::json::object report = reportOf(mixed.drawing, "Sale");
  const boost::json::array& fonts = report.at("fonts").as_array();
  ASSERT_EQ(fonts.size(), families.size());
  for (std::size_t i = 0; i < families.size(); ++i) EXPECT_EQ(fonts[i].as_string(), families[i]);
}

// A one-line label whose text leaves 4% of its width may be cut on the device, whose face
// may be that much wider; one that leaves 25% is not, nor one that may take another line.
TEST(ScriptDrawingTest, ALabelThatFitsWithLittleRoomSaysItMayCut) {
  const std::string text = "Three new looks for the season.";
  const double textWidth = draw(text, "AppleSDGothicNeo-Regular", 1000).drawing.textFrame.size.width;
  ASSERT_GT(textWidth, 100.0);
  const struct {
    const char* label;
    double room;  // share of the label's width left
    long lines;
    bool lastLineAllowed;
    bool mayCut;
  } kCases[] = {
      {"nearly full, one line", 0.04, 1, true, true},
      {"a quarter left, one line", 0.25, 1, true, false},
      {"nearly full, a line of two", 0.04, 2, false, false},
      {"nearly full, no line limit", 0.04, 0, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const double width = textWidth / (1.0 - c.room);
    const boost::json::object report = reportOf(draw(text, "AppleSDGothicNeo-Regular", width, c.lines).drawing, text);
    const boost::json::object& label = report.at("labels").as_array().at(0).as_object();
    ASSERT_EQ(label.at("cut"), false);
    const boost::json::object& room = label.at("room").as_object();
    EXPECT_NEAR(room.at("points").to_number<double>(), width - textWidth, 0.05);
    EXPECT_NEAR(room.at("fraction").to_number<double>(), c.room, 0.001);
    EXPECT_EQ(room.at("lastLineAllowed"), c.lastLineAllowed);
    EXPECT_EQ(room.at("mayCut"), c.mayCut);
  }
  // A cut text has no room to tell of.
  const boost::json::object cut = reportOf(draw(text, "AppleSDGothicNeo-Regular", textWidth * 0.8).drawing, text);
  const boost::json::object& label = cut.at("labels").as_array().at(0).as_object();
  EXPECT_EQ(label.at("cut"), true);
  EXPECT_TRUE(label.at("room").is_null());
}

// Each label's report names the fonts that drew its glyphs, from pango's runs, so that the
// review can tell which font's update may have changed a picture: the label's substitute,
// the script's Noto family, the emoji font, and none for what only a box stands for. Each
// file named is one of the renderer's font set as --list-fonts lists it.
TEST(ScriptDrawingTest, ALabelsReportNamesTheFontsThatDrewIt) {
  std::set<std::string> listed;
  for (const boost::json::value& face : UIFontSetJSON()) {
    listed.insert(std::string(face.at("file").as_string()));
  }
  const struct {
    const char* label;
    std::string text;
    const char* face;
    std::vector<std::string> families;
  } kCases[] = {
      {"Latin", "New looks for the season", "AppleSDGothicNeo-Regular", {"Roboto"}},
      {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947", "AppleSDGothicNeo-Regular",
       {"Noto Sans Devanagari"}},
      {"Latin, then Devanagari", "Sale \u0928\u092E\u0938\u094D\u0924\u0947",
       "AppleSDGothicNeo-Regular", {"Roboto", "Noto Sans Devanagari"}},
      {"a serif face", "New looks", "Georgia-Bold", {"DejaVu Serif"}},
      {"Latin and an emoji", "Shoes \U0001F45F", "AppleSDGothicNeo-Regular",
       {"Roboto", "Noto Color Emoji"}},
      {"a box only", "\uE0FF", "AppleSDGothicNeo-Regular", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const UILabelDrawing drawing = draw(c.text, c.face).drawing;
    const boost::json::object report = reportOf(drawing, c.text);
    std::vector<std::string> families;
    for (const boost::json::value& font : report.at("labels").at(0).at("fonts").as_array()) {
      families.emplace_back(font.at("family").as_string());
      const std::string file(font.at("file").as_string());
      EXPECT_TRUE(listed.contains(file)) << file << " is not in the listed font set";
      EXPECT_FALSE(font.at("style").as_string().empty());
    }
    EXPECT_EQ(families, c.families);
  }
}

// The listing tells one version of a font from another: every face has its file's size and
// the revision its file records (every font of the set records one).
TEST(ScriptDrawingTest, TheFontSetListingGivesEachFacesVersion) {
  const boost::json::array faces = UIFontSetJSON();
  ASSERT_GT(faces.size(), 100u);
  std::set<std::string> families;
  for (const boost::json::value& value : faces) {
    const boost::json::object& face = value.as_object();
    families.insert(std::string(face.at("family").as_string()));
    SCOPED_TRACE(boost::json::serialize(face));
    EXPECT_GT(face.at("bytes").to_number<double>(), 0);
    ASSERT_TRUE(face.at("version").is_string());
    EXPECT_GT(std::stod(std::string(face.at("version").as_string())), 0.0);
  }
  for (const char* family : {"Roboto", "DejaVu Sans", "Noto Sans Devanagari", "Noto Color Emoji"}) {
    EXPECT_TRUE(families.contains(family)) << family;
  }
  // Nothing of the machine beyond the renderer's own set.
  EXPECT_FALSE(families.contains("Noto Sans Mono CJK JP"));
}

// Labels are laid out in points: an iPhone SE (2x) and an iPhone 15 (3x) break a text into
// the same lines and leave the same room, so that a cut (or a may-cut) is the same on every
// screen of the same width.
TEST(ScriptDrawingTest, ALabelBreaksItsTextTheSameAtEveryScale) {
  const struct {
    const char* label;
    std::string text;
    long lines;
  } kCases[] = {
      {"wrapped, fits", "Three new looks for the season, in every size and colour.", 3},
      {"cut with an ellipsis", "Three new looks for the season, in every size and colour.", 1},
      {"Thai and Latin", "สินค้าใหม่ new looks", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const UILabelDrawing at1 = draw(c.text, "AppleSDGothicNeo-Regular", 230, c.lines, 1.0).drawing;
    for (const double scale : {2.0, 3.0}) {
      SCOPED_TRACE(scale);
      const UILabelDrawing other = draw(c.text, "AppleSDGothicNeo-Regular", 230, c.lines, scale).drawing;
      EXPECT_EQ(other.shown, at1.shown);
      EXPECT_EQ(other.linesDrawn, at1.linesDrawn);
      EXPECT_EQ(other.truncated, at1.truncated);
      EXPECT_DOUBLE_EQ(other.room, at1.room);
    }
  }
}

}  // namespace
}  // namespace platform
