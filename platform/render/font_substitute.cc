// File: platform/render/font_substitute.cc

#include "platform/render/font_substitute.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>
#include <span>
#include <string>

#include "platform/foundation/check.h"
#include "platform/render/device_glyph_coverage.h"

namespace platform {
namespace {

// The Noto families of the scripts that DejaVu Sans draws too (Arabic, Hebrew, Armenian,
// Georgian, Lao, Canadian syllabics) come before it: DejaVu has no medium or semibold
// face, and a title in those scripts would be drawn in the body's weight.
constexpr std::string_view kSansFamilies =
    "Roboto,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Armenian,Noto Sans Georgian,"
    "Noto Sans Lao,Noto Sans Canadian Aboriginal,DejaVu Sans";
constexpr std::string_view kCondensedSansFamilies =
    "Roboto Condensed,Roboto,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Armenian,"
    "Noto Sans Georgian,Noto Sans Lao,Noto Sans Canadian Aboriginal,DejaVu Sans";
constexpr std::string_view kSerifFamilies = "DejaVu Serif";
constexpr std::string_view kMonospaceFamilies = "DejaVu Sans Mono";

// Family parts (the name up to its first "-") that start like these are serif faces.
constexpr std::string_view kSerifFamilyPrefixes[] = {
    "AcademyEngraved", "AmericanTypewriter", "Baskerville", "Bodoni",        "Charter",
    "Cochin",          "Copperplate",        "Didot",       "Georgia",       "HiraMin",
    "HoeflerText",     "Palatino",           "Rockwell",    "TimesNewRoman",
};
constexpr std::string_view kMonospaceFamilyPrefixes[] = {"Courier", "Menlo"};

// The weight words of PostScript style parts. Longer words come before the words they
// hold ("SemiBold" before "Bold", "UltraLight" before "Light"): the first that occurs wins.
constexpr struct {
  std::string_view word;
  int weight;
} kWeightWords[] = {
    {"ExtraBlack", 900}, {"UltraLight", 200}, {"Ultralight", 200}, {"ExtraLight", 200},
    {"UltraBold", 800},  {"ExtraBold", 800},  {"SemiBold", 600},   {"Semibold", 600},
    {"DemiBold", 600},   {"Medium", 500},     {"Heavy", 800},      {"Black", 900},
    {"Light", 300},      {"Thin", 100},       {"Bold", 700},       {"Book", 380},
    {"W1", 100},         {"W2", 100},         {"W3", 300},         {"W4", 400},
    {"W5", 500},         {"W6", 600},         {"W7", 700},         {"W8", 800},
    {"W9", 900},
};

bool startsWithAny(std::string_view text, std::span<const std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// The files of the fonts the renderer draws with, where Debian's packages put them
// (scripts/install-deps installs them): every other font of the machine is left out.
// Fewer fonts make each of pango's font sorts cheaper (fontconfig sorts every font it
// knows for each new font description), and the pictures no longer depend on what else a
// machine has installed. The globs are whole paths or a folder's prefix: fontconfig
// tries each glob on each of the machine's fonts (about 1,900 with the Noto packages),
// and a glob that starts with "*" costs it a scan of the path, where these stop at the
// first character that differs (measured: 170 million instructions a start with "*/..."
// globs, under 80 million so).
constexpr std::string_view kTrueType = "/usr/share/fonts/truetype/";
constexpr std::string_view kOpenType = "/usr/share/fonts/opentype/";
constexpr std::string_view kAcceptedTrueType[] = {
    "roboto/unhinted/*",
    "dejavu/*",
    "noto/NotoColorEmoji.ttf",
    "noto/NotoSansSymbols-Regular.ttf",
    "noto/NotoSansSymbols2-Regular.ttf",
    "noto/NotoSansMath-Regular.ttf",
};
// Of the CJK faces, those of the weights the device's faces use most.
constexpr std::string_view kAcceptedOpenType[] = {
    "noto/NotoSansCJK-Regular.ttc",  "noto/NotoSansCJK-Medium.ttc",
    "noto/NotoSansCJK-Bold.ttc",     "noto/NotoSerifCJK-Regular.ttc",
    "noto/NotoSerifCJK-Medium.ttc",  "noto/NotoSerifCJK-SemiBold.ttc",
    "noto/NotoSerifCJK-Bold.ttc",
};
// Of each script's Noto family (platform/render/device_glyph_coverage.h), these weights: a
// face of another weight is drawn with the nearest of them.
constexpr std::string_view kNotoScriptWeights[] = {"Regular", "Medium", "SemiBold", "Bold"};
// Every other font file is left out by its name's ending, the formats fontconfig reads.
// Not by "*": fontconfig matches its globs against the folders it scans too, and would
// leave out the folders that hold the accepted files.
constexpr std::string_view kRejectedFiles[] = {
    "*.ttf", "*.TTF", "*.ttc", "*.TTC", "*.otf", "*.OTF", "*.otc", "*.pfa", "*.pfb", "*.PFB",
    "*.t1",  "*.pcf", "*.pcf.gz", "*.bdf", "*.bdf.gz", "*.otb", "*.woff", "*.woff2", "*.dfont",
};
// The monospaced CJK faces share the files of the sans ones; the monospace substitute
// draws its CJK from those.
constexpr std::string_view kRejectedFamilies[] = {
    "Noto Sans Mono CJK JP", "Noto Sans Mono CJK KR", "Noto Sans Mono CJK SC",
    "Noto Sans Mono CJK TC", "Noto Sans Mono CJK HK",
};

std::string fontSetConfiguration() {
  std::set<std::string> globs;
  for (std::string_view file : kAcceptedTrueType) globs.insert(std::string(kTrueType) + std::string(file));
  for (std::string_view file : kAcceptedOpenType) globs.insert(std::string(kOpenType) + std::string(file));
  for (const UIDeviceScriptBlock& block : UIDeviceScriptBlocks()) {
    if (block.notoFamily.empty()) continue;
    std::string file;  // "Noto Sans Arabic" is NotoSansArabic-Regular.ttf
    for (const char c : block.notoFamily) {
      if (c != ' ') file += c;
    }
    for (std::string_view weight : kNotoScriptWeights) {
      globs.insert(std::string(kTrueType) + "noto/" + file + "-" + std::string(weight) + ".ttf");
    }
  }
  std::string xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig><selectfont><acceptfont>\n";
  for (const std::string& glob : globs) xml += "<glob>" + glob + "</glob>\n";
  xml += "</acceptfont><rejectfont>\n";
  for (std::string_view glob : kRejectedFiles) xml += "<glob>" + std::string(glob) + "</glob>\n";
  for (std::string_view family : kRejectedFamilies) {
    xml += "<pattern><patelt name=\"family\"><string>" + std::string(family) +
           "</string></patelt></pattern>\n";
  }
  xml += "</rejectfont></selectfont></fontconfig>\n";
  return xml;
}

// The machine's fontconfig configuration with the font set above, made the process's
// current one before pango loads any (its own start-up then finds it and loads nothing).
FcConfig* substituteFontConfig() {
  static FcConfig* const config = [] {
    FcConfig* made = FcInitLoadConfig();
    NE_CHECK(made != nullptr, "fontconfig's configuration cannot be loaded");
    const std::string xml = fontSetConfiguration();
    NE_CHECK(FcConfigParseAndLoadFromMemory(made, reinterpret_cast<const FcChar8*>(xml.c_str()),
                                            FcTrue) == FcTrue,
             "the renderer's font set is not a fontconfig configuration");
    NE_CHECK(FcConfigBuildFonts(made) == FcTrue, "fontconfig cannot list the installed fonts");
    const FcFontSet* fonts = FcConfigGetFonts(made, FcSetSystem);
    NE_CHECK(fonts != nullptr && fonts->nfont > 0,
             "none of the renderer's fonts is installed (scripts/install-deps installs them "
             "in /usr/share/fonts)");
    NE_CHECK(FcConfigSetCurrent(made) == FcTrue, "fontconfig refuses the renderer's font set");
    return made;
  }();
  return config;
}

}  // namespace

PangoFontMap* UIFontSubstituteFontMap() {
  FcConfig* config = substituteFontConfig();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // The default font map is the thread's own.
  thread_local PangoFontMap* configured = nullptr;
  if (configured != map) {
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    configured = map;
  }
  return map;
}

std::vector<UIFontSetFace> UIFontSubstituteFontSet() {
  const FcFontSet* fonts = FcConfigGetFonts(substituteFontConfig(), FcSetSystem);
  std::vector<UIFontSetFace> faces;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) continue;
    FcPatternGetString(font, FC_STYLE, 0, &style);
    FcPatternGetString(font, FC_FILE, 0, &file);
    const auto text = [](const FcChar8* value) {
      return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
    };
    UIFontSetFace face;
    face.family = text(family);
    face.style = text(style);
    face.file = text(file);
    FcPatternGetInteger(font, FC_INDEX, 0, &face.index);
    int version = 0;
    if (FcPatternGetInteger(font, FC_FONTVERSION, 0, &version) == FcResultMatch && version > 0) {
      // 16.16 fixed point, as the font's head table holds its revision: 131334 is 2.004.
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.3f", version / 65536.0);
      face.version = shown;
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(face.file, error);
    face.bytes = error ? 0 : bytes;
    faces.push_back(std::move(face));
  }
  std::sort(faces.begin(), faces.end(), [](const UIFontSetFace& a, const UIFontSetFace& b) {
    return std::tie(a.family, a.style, a.file, a.index) <
           std::tie(b.family, b.style, b.file, b.index);
  });
  return faces;
}

UIFontSubstitute UIFontSubstituteForFace(std::string_view postScriptName) {
  if (postScriptName == kUIFontSystemFontName) return UIFontSubstitute{kSansFamilies};

  const std::size_t dash = postScriptName.find('-');
  const std::string_view family = postScriptName.substr(0, dash);
  // A name without a style part ("DamascusBold", "ArialRoundedMTBold") carries its style
  // words in the family part itself.
  std::string_view style =
      dash == std::string_view::npos ? postScriptName : postScriptName.substr(dash + 1);
  // PostScript's vendor suffix ("BoldItalicMT", "PSMT") is no part of the style.
  if (style.ends_with("MT")) style.remove_suffix(2);

  UIFontSubstitute substitute;
  substitute.condensed = postScriptName.find("Condensed") != std::string_view::npos;
  if (startsWithAny(family, kMonospaceFamilyPrefixes)) {
    substitute.families = kMonospaceFamilies;
  } else if (startsWithAny(family, kSerifFamilyPrefixes)) {
    substitute.families = kSerifFamilies;
  } else {
    substitute.families = substitute.condensed ? kCondensedSansFamilies : kSansFamilies;
  }

  for (const auto& entry : kWeightWords) {
    if (style.find(entry.word) != std::string_view::npos) {
      substitute.weight = entry.weight;
      break;
    }
  }

  if (style.find("Oblique") != std::string_view::npos) {
    substitute.slant = UIFontSubstituteSlant::kOblique;
  } else if (style.find("Italic") != std::string_view::npos ||
             (dash != std::string_view::npos &&
              (style.ends_with("It") || style.ends_with("Ita")))) {
    substitute.slant = UIFontSubstituteSlant::kItalic;
  }
  return substitute;
}

UIFontSubstitute UIFontSubstituteForFont(const UIFont& font) {
  // The system font's weights and italic take their style from the host's names for them
  // (".SFUI-Semibold"), in the sans families.
  if (font.isSystemFont() && font.fontName() == kUIFontSystemFontName) {
    return UIFontSubstitute{kSansFamilies};
  }
  return UIFontSubstituteForFace(font.fontName());
}

}  // namespace platform
