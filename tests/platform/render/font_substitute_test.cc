// The device faces' installed substitutes: the rules on names, and that every face of the
// device resolves through fontconfig to a font of the families it asks for.

#include "platform/render/font_substitute.h"

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Checks the substitutes in two stages. The first tests compare the families, weight, slant and
// width derived from a face name or a UIFont, with no font loaded. The later ones hand the
// families to Pango through the substitutes' own font map, so they depend on the fonts installed
// on the machine. Of the two helpers, resolvedFamily() loads the one font that matches a
// substitute, while familiesDrawing() lays out a text and reports the font behind each run, which
// also shows the fallback for characters the families lack.
TEST(FontSubstituteTest, TheNameGivesTheKindWeightSlantAndWidth) {
  constexpr std::string_view kSans =
      "Roboto,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Armenian,Noto Sans Georgian,"
      "Noto Sans Lao,Noto Sans Canadian Aboriginal,DejaVu Sans";
  // The same list with the condensed family put in front, so a character or font missing there
  // falls back to the plain sans.
  constexpr std::string_view kCondensed =
      "Roboto Condensed,Roboto,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Armenian,"
      "Noto Sans Georgian,Noto Sans Lao,Noto Sans Canadian Aboriginal,DejaVu Sans";
  // Slant and width left out of a row take the struct's defaults; kUpright is spelled out only to
  // reach the width after it. The rows cover the ways a name carries its style: after a hyphen,
  // glued to the family (DamascusSemiBold), followed by a suffix (BoldItalicMT), shortened
  // (BookIta) or as a number (W6 gives 600, W3 gives 300). "Condensed" counts in either half of
  // the name, and an unknown name gives the sans at 400.
  const struct {
    std::string_view face;
    UIFontSubstitute expected;
  } kCases[] = {
      {".SFUI-Regular", {kSans, 400}},
      {"AppleSDGothicNeo-Regular", {kSans, 400}},
      {"AppleSDGothicNeo-Medium", {kSans, 500}},
      {"AppleSDGothicNeo-UltraLight", {kSans, 200}},
      {"AppleSDGothicNeo-SemiBold", {kSans, 600}},
      {"HelveticaNeue", {kSans, 400}},
      {"HelveticaNeue-ThinItalic", {kSans, 100, UIFontSubstituteSlant::kItalic}},
      {"Helvetica-BoldOblique", {kSans, 700, UIFontSubstituteSlant::kOblique}},
      {"Avenir-Book", {kSans, 380}},
      {"AvenirNext-HeavyItalic", {kSans, 800, UIFontSubstituteSlant::kItalic}},
      {"AvenirNextCondensed-DemiBold",
       {kCondensed, 600, UIFontSubstituteSlant::kUpright, true}},
      {"HelveticaNeue-CondensedBlack",
       {kCondensed, 900, UIFontSubstituteSlant::kUpright, true}},
      {"Georgia", {"DejaVu Serif", 400}},
      {"Georgia-BoldItalic", {"DejaVu Serif", 700, UIFontSubstituteSlant::kItalic}},
      {"TimesNewRomanPS-BoldItalicMT", {"DejaVu Serif", 700, UIFontSubstituteSlant::kItalic}},
      {"TimesNewRomanPSMT", {"DejaVu Serif", 400}},
      {"BodoniSvtyTwoITCTT-BookIta", {"DejaVu Serif", 380, UIFontSubstituteSlant::kItalic}},
      {"Menlo-Regular", {"DejaVu Sans Mono", 400}},
      {"CourierNewPS-BoldMT", {"DejaVu Sans Mono", 700}},
      {"DamascusSemiBold", {kSans, 600}},
      {"HiraginoSans-W6", {kSans, 600}},
      {"HiraMinProN-W3", {"DejaVu Serif", 300}},
      {"NoSuchFace-Whatever", {kSans, 400}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.face);
    EXPECT_EQ(UIFontSubstituteForFace(c.face), c.expected);
  }
}

TEST(FontSubstituteTest, TheSystemFontIsTheRegularSansWhateverItsName) {
  const auto system = UIFont::systemFontOfSize(17.0);
  ASSERT_TRUE(system->isSystemFont());
  EXPECT_EQ(UIFontSubstituteForFont(*system), UIFontSubstituteForFace("AppleSDGothicNeo-Regular"));
  const auto medium = UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0);
  ASSERT_NE(medium, nullptr);
  // A font made by name keeps the weight its name gives, 500 for Medium, and does not get the
  // system font's 400.
  EXPECT_EQ(UIFontSubstituteForFont(*medium).weight, 500);
}

// The family fontconfig chose for `substitute`.
std::string resolvedFamily(const UIFontSubstitute& substitute) {
  // The map is borrowed and must not be unreferenced here; the context, the descriptions and the
  // loaded font belong to this function, which releases them.
  PangoFontMap* map = UIFontSubstituteFontMap();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* wanted = pango_font_description_new();
  // `families` is a string_view, which need not end in a null, hence the temporary string. Pango
  // copies the name, so the temporary may end with the statement.
  pango_font_description_set_family(wanted, std::string(substitute.families).c_str());
  // Pango's weights use the same numeric scale, with 400 as normal and 700 as bold, so the number
  // is cast without a table, even for values such as 380.
  pango_font_description_set_weight(wanted, static_cast<PangoWeight>(substitute.weight));
  // Absolute sizes are in device units times PANGO_SCALE, so the font map's resolution does not
  // alter them.
  pango_font_description_set_absolute_size(wanted, 16.0 * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(map, context, wanted);
  std::string family;
  if (font != nullptr) {
    PangoFontDescription* got = pango_font_describe(font);
    // The name belongs to `got`, so it is copied into the string before the description is freed.
    // With no font the string stays empty, which the caller checks for.
    family = pango_font_description_get_family(got);
    pango_font_description_free(got);
    g_object_unref(font);
  }
  pango_font_description_free(wanted);
  g_object_unref(context);
  return family;
}

TEST(FontSubstituteTest, EveryDeviceFaceResolvesToAnInstalledFontOfItsFamilies) {
  // The two iterators come from separate calls, so the function must return the same underlying
  // list each time.
  std::vector<std::string_view> faces(UIFontIOS16FaceNames().begin(), UIFontIOS16FaceNames().end());
  faces.push_back(kUIFontSystemFontName);
  for (std::string_view face : faces) {
    SCOPED_TRACE(face);
    const UIFontSubstitute substitute = UIFontSubstituteForFace(face);
    const std::string family = resolvedFamily(substitute);
    ASSERT_FALSE(family.empty());
    // The chosen family is one of the list, not whatever fontconfig falls back to.
    const std::string list = "," + std::string(substitute.families) + ",";
    // The commas around both sides make only whole names match: "DejaVu Sans" is not found in
    // ",DejaVu Sans Mono,".
    EXPECT_NE(list.find("," + family + ","), std::string::npos) << family;
  }
}

// The family that draws `text` in a layout of `substitute`'s families: the label's own
// font where it has the characters, else fontconfig's fallback.
std::vector<std::string> familiesDrawing(const UIFontSubstitute& substitute, const char* text) {
  PangoFontMap* map = UIFontSubstituteFontMap();
  PangoContext* context = pango_font_map_create_context(map);
  PangoLayout* layout = pango_layout_new(context);
  // Only families and size are set, so the substitute's weight and slant play no part in which
  // font draws the text.
  PangoFontDescription* wanted = pango_font_description_new();
  pango_font_description_set_family(wanted, std::string(substitute.families).c_str());
  pango_font_description_set_absolute_size(wanted, 16.0 * PANGO_SCALE);
  pango_layout_set_font_description(layout, wanted);
  pango_layout_set_text(layout, text, -1);
  std::vector<std::string> families;
  for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run != nullptr;
       run = run->next) {
    const auto* glyphs = static_cast<const PangoGlyphItem*>(run->data);
    PangoFontDescription* got = pango_font_describe(glyphs->item->analysis.font);
    families.emplace_back(pango_font_description_get_family(got));
    pango_font_description_free(got);
    for (int i = 0; i < glyphs->glyphs->num_glyphs; ++i) {
      // A run names a font even where that font lacks the character; Pango then sets this flag on
      // the glyph and draws a box. The family alone would not reveal that.
      EXPECT_EQ(glyphs->glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG, 0u)
          << "no font for a character of " << text;
    }
  }
  pango_font_description_free(wanted);
  g_object_unref(layout);
  g_object_unref(context);
  return families;
}

// scripts/install-deps installs colour emoji and CJK fonts, and fontconfig's fallback draws
// with them what the sans, serif and monospace substitutes lack.
TEST(FontSubstituteTest, EmojiFlagsHanKanaAndHangulComeFromTheInstalledNotoFonts) {
  // The sequence joins two emoji with U+200D, the zero-width joiner. The CJK family is given by
  // its start because the installed names go on with a region, such as "JP" or "KR".
  const struct {
    const char* label;
    const char* text;
    const char* family;  // the start of the family that draws it
  } kCases[] = {
      {"an emoji", "\U0001F33B", "Noto Color Emoji"},
      {"a flag", "\U0001F1F0\U0001F1F7", "Noto Color Emoji"},
      {"an emoji sequence", "\U0001F469\u200D\U0001F33E", "Noto Color Emoji"},
      {"Hangul", "\uD55C\uAD6D\uC5B4", "Noto Sans CJK"},
      {"kana", "\u304B\u306A\u30AB\u30CA", "Noto Sans CJK"},
      {"Han", "\u6F22\u5B57", "Noto Sans CJK"},
  };
  // One face for each kind of substitute: sans, serif and monospace.
  for (std::string_view face : {"HelveticaNeue", "Georgia", "Menlo-Regular"}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(face) + ": " + c.label);
      const std::vector<std::string> families = familiesDrawing(UIFontSubstituteForFace(face), c.text);
      // Without this check an empty list would skip the loop below and pass.
      ASSERT_FALSE(families.empty());
      for (const std::string& family : families) {  // a run per script
        EXPECT_TRUE(family.starts_with(c.family)) << family;
      }
    }
  }
}

}  // namespace
}  // namespace platform
