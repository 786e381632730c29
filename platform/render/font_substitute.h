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
//   the system font, and every family below that is  Roboto, DejaVu Sans
//   not serif or monospace (AppleSDGothicNeo,
//   HelveticaNeue, Avenir, ... and unknown ones)
//   a name holding "Condensed" (AvenirNextCondensed, Roboto Condensed, Roboto, DejaVu Sans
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
// are Roboto Regular (DejaVu Sans Book). Characters that the chosen font lacks come from
// whatever installed font has them, through fontconfig's own fallback, which pango asks for
// a colour font for emoji: scripts/install-deps installs Noto Color Emoji (emoji, flags,
// emoji sequences) and Noto Sans/Serif CJK (Han, kana, Hangul) for them. They are not in
// the family lists: listed, the emoji font would also draw the text-style symbols (a plain
// U+2600) that the device draws in the text's own font. A line's height stays that of the
// label's font whatever font draws its characters (platform/render/label_layout.h).
//
// Callers: the renderer, on the thread that renders. Pure functions over constant tables.
//
// Example:
//   platform::UIFontSubstitute substitute = platform::UIFontSubstituteForFace(font.fontName());
//   // substitute.families == "Roboto,DejaVu Sans", substitute.weight == 500

#pragma once

#include <string_view>

#include "platform/uikit/ui_font.h"

namespace platform {

enum class UIFontSubstituteSlant { kUpright, kItalic, kOblique };

struct UIFontSubstitute {
  // A fontconfig family list, most wanted first: "Roboto,DejaVu Sans".
  std::string_view families;
  // OpenType weight class, 100 (thin) to 900 (black).
  int weight = 400;
  UIFontSubstituteSlant slant = UIFontSubstituteSlant::kUpright;
  bool condensed = false;
  friend bool operator==(const UIFontSubstitute&, const UIFontSubstitute&) = default;
};

// The installed font that draws the device face `postScriptName` (or the system font's
// name). Any name gets an answer: an unknown family is drawn as sans, an unknown style part
// as regular.
[[nodiscard]] UIFontSubstitute UIFontSubstituteForFace(std::string_view postScriptName);

// The same for a font object: the system font (whatever its name) is the sans regular.
[[nodiscard]] UIFontSubstitute UIFontSubstituteForFont(const UIFont& font);

}  // namespace platform
