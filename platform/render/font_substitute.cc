// File: platform/render/font_substitute.cc

#include "platform/render/font_substitute.h"

#include <span>
#include <string>

namespace platform {
namespace {

constexpr std::string_view kSansFamilies = "Roboto,DejaVu Sans";
constexpr std::string_view kCondensedSansFamilies = "Roboto Condensed,Roboto,DejaVu Sans";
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

}  // namespace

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
