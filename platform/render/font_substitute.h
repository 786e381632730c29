// File: platform/render/font_substitute.h
//
// Which installed font draws a device face. The faces of the device (UIFont's PostScript
// names such as "AppleSDGothicNeo-Medium", and the host's system font ".SFUI-Regular")
// are not installed on Linux, so the renderer draws each with an installed font of the
// same style: the same kind of letter (sans, serif or monospace), the same weight, the
// same slant and the same width. The choice goes to fontconfig through a Pango font
// description whose family is a list: the first installed family of the list wins, and
// fontconfig picks that family's face nearest in weight, slant and width.
//
//   device face (family part)                        installed families, first found wins
//   ------------------------------------------------ ------------------------------------
//   the system font, and every family below that is  Roboto, Noto Sans Arabic, Hebrew,
//   not serif or monospace (AppleSDGothicNeo,         Armenian, Georgian, Lao, Canadian
//   HelveticaNeue, Avenir, ... and unknown ones)      Aboriginal, DejaVu Sans
//   a name holding "Condensed" (AvenirNextCondensed, Roboto Condensed, then the same
//   HelveticaNeue-CondensedBold)                     (asking for a condensed width)
//   families starting AcademyEngraved,               DejaVu Serif
//   AmericanTypewriter, Baskerville, Bodoni,
//   Charter, Cochin, Copperplate, Didot, Georgia,
//   HiraMin, HoeflerText, Palatino, Rockwell,
//   TimesNewRoman
//   families starting Courier, Menlo                 DejaVu Sans Mono
//
//   style part of the name          weight (OpenType)   style part        slant
//   Thin, W1, W2                    100                 Italic, It, Ita    italic
//   UltraLight, ExtraLight          200                 Oblique            oblique
//   Light, W3                       300
//   Book                            380
//   Regular, Roman, Plain, none, W4 400
//   Medium, W5                      500
//   SemiBold, DemiBold, W6          600
//   Bold, W7                        700
//   Heavy, ExtraBold, UltraBold, W8 800
//   Black, ExtraBlack, W9           900
//
// So "AppleSDGothicNeo-Medium" is Roboto Medium (DejaVu Sans Book where Roboto is not
// installed: DejaVu has no medium face), "AppleSDGothicNeo-Regular" and the system font
// are Roboto Regular (DejaVu Sans Book). Between Roboto and DejaVu Sans the sans lists name
// the Noto families of the scripts DejaVu Sans also has (Arabic, Hebrew, Armenian,
// Georgian, Lao, Canadian syllabics), so that those are drawn from a family with medium
// and semibold faces. Characters that the chosen fonts lack come from whatever font of the
// renderer's set has them, through fontconfig's own fallback, which is asked for the
// label's weight and picks the nearest weight installed, and which pango asks for a colour
// font for emoji: Noto Color Emoji (emoji, flags, emoji sequences), Noto Sans/Serif CJK
// (Han, kana, Hangul) and the Noto Sans family of each script of
// platform/render/device_glyph_coverage.h. Emoji and CJK are not in the family lists:
// listed, the emoji font would also draw the text-style symbols (a plain U+2600) that the
// device draws in the text's own font. A line's height stays that of the label's font
// whatever font draws its characters (platform/render/label_layout.h).
//
// The renderer's font set is the files of those families alone (UIFontSubstituteFontMap):
// the pictures do not depend on what else a machine has installed, and each of pango's
// font sorts (fontconfig sorts every font it knows for each new font description) stays
// cheap. Of the Noto script families it takes Regular, Medium, SemiBold and Bold.
//
// Callers: the renderer, on the thread that renders. Pure functions over constant tables,
// and the font map below.
//
// Example:
//   platform::UIFontSubstitute substitute = platform::UIFontSubstituteForFace(font.fontName());
//   // substitute.families starts "Roboto,Noto Sans Arabic,", substitute.weight == 500

#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/ui_font.h"

namespace platform {

enum class UIFontSubstituteSlant { kUpright, kItalic, kOblique };

struct UIFontSubstitute {
  // A fontconfig family list, most wanted first: "Roboto,...,DejaVu Sans".
  std::string_view families;
  // OpenType weight class, 100 (thin) to 900 (black).
  int weight = 400;
  UIFontSubstituteSlant slant = UIFontSubstituteSlant::kUpright;
  bool condensed = false;
  friend bool operator==(const UIFontSubstitute&, const UIFontSubstitute&) = default;
};

// How much wider than its substitute a device face may draw the same text, as a share of a
// line's width: a label whose last allowed line leaves less room than this may be cut on
// the device though it fits here. A chosen bound, not a measured one: the device's faces
// are not on this machine to measure. What was measured is how far sans faces of the same
// size differ on the same text (17 points, "The quick brown fox jumps over the lazy dog"
// and three notification texts, pango on this machine): Noto Sans is 5-6% wider than
// Roboto, DejaVu Sans 11-13% wider; Medium widens Roboto by under 1%. The bound is twice
// the Roboto-Noto difference, the two nearest in design; DejaVu, where Roboto is not
// installed, may be off by more.
inline constexpr double kUIFontSubstituteWidthMargin = 0.10;

// The installed font that draws the device face `postScriptName` (or the system font's
// name). Any name gets an answer: an unknown family is drawn as sans, an unknown style part
// as regular.
[[nodiscard]] UIFontSubstitute UIFontSubstituteForFace(std::string_view postScriptName);

// The same for a font object: the system font (whatever its name) is the sans regular.
[[nodiscard]] UIFontSubstitute UIFontSubstituteForFont(const UIFont& font);

// The calling thread's pango font map (pango's default one is per thread), drawing from the
// renderer's font set only. The first call of the process builds the set from the
// machine's fontconfig configuration and makes it fontconfig's current one; it stops the
// program (one line on standard error) when fontconfig cannot load it. Any thread; the map
// is used on the thread that asked for it.
[[nodiscard]] PangoFontMap* UIFontSubstituteFontMap();

// One face of the renderer's font set, with what tells one version of it from another.
struct UIFontSetFace {
  std::string family;   // fontconfig's first family name: "Noto Sans Devanagari"
  std::string style;    // "Regular"
  std::string file;     // its file's path
  int index = 0;        // the face's index in its file (a collection holds several)
  std::string version;  // the font's revision ("2.004"), empty where it records none
  std::uintmax_t bytes = 0;  // its file's size; 0 where it cannot be read
};

// The faces of the renderer's font set (UIFontSubstituteFontMap's), ordered by family,
// style, file and index. The revision and the file's size tell an updated font, where a
// file's time would differ between two installs of the same package. Builds the set as
// UIFontSubstituteFontMap does.
[[nodiscard]] std::vector<UIFontSetFace> UIFontSubstituteFontSet();

}  // namespace platform
