// File: platform/render/drawn_font.h
//
// UIDrawnFont: a font that drew glyphs of a label, as the label's layout finds it
// (label_layout.h) and the render report names it (view_renderer.h). Its own header so
// that the layout, which the renderer draws from, need not see the renderer.
//
// Thread contract: a plain value.
//
// Example:
//   for (const platform::UIDrawnFont& font : drawing.fonts) families.insert(font.family);

#pragma once

#include <string>

namespace platform {

// fontconfig's names for the font.
struct UIDrawnFont {
  std::string family;  // its first family name: "Noto Sans Devanagari"
  std::string style;   // "Regular", "Medium"
  std::string file;    // the font's file, as the renderer's font set lists it
  friend bool operator==(const UIDrawnFont&, const UIDrawnFont&) = default;
};

}  // namespace platform
