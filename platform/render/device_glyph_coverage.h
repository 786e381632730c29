// File: platform/render/device_glyph_coverage.h
//
// Whether the device's own fonts draw a character, decided from one table of the scripts
// (and their Unicode blocks) that the fonts shipped with iOS cover, never from the fonts of
// the machine that draws the pictures. The render report gives it beside each character
// that no font of this machine draws (platform/render/render_report.h), so that a reader
// can tell "this machine cannot draw it; the device can" from "the device shows a box too".
// The same table names the installed family that draws each script here
// (platform/render/font_substitute.h reads it for the fonts the renderer accepts).
//
//   character                         script         deviceDraws   category
//   --------------------------------  -------------  ------------  ------------
//   U+0915 (Devanagari KA)            "Devanagari"   true          "assigned"
//   U+F8FF (the maker's logo)         "Private Use"  true          "private-use"
//   U+E0FF (other private use)        null           false         "private-use"
//   U+0378 (unassigned)               null           false         "unassigned"
//   U+10900 (Phoenician, not listed)  null           false         "assigned"
//
// A character of a listed block that Unicode has not assigned is no glyph of any font, so
// it is "unassigned" and not drawn whatever its block. A character of an assigned script
// that the table does not list is not known to be drawn: false, with the category saying
// it is a real character (the review words that as "may show a box", not "shows a box").
//
// Callers: any thread. Pure functions over a constant table.
//
// Example:
//   const platform::UIDeviceGlyphCoverage coverage = platform::UIDeviceGlyphCoverageOf(U'\u0915');
//   // coverage.script == "Devanagari", coverage.deviceDraws == true

#pragma once

#include <span>
#include <string_view>

namespace platform {

enum class UIUnicodeCategory {
  kAssigned,    // a character Unicode has given a meaning (letters, marks, symbols, ...)
  kUnassigned,  // no character yet (general category Cn)
  kPrivateUse,  // the private use areas (Co): a font's own meaning, if any
};

struct UIDeviceGlyphCoverage {
  std::string_view script;  // the table's name for its block; empty: not in the table
  bool deviceDraws = false;
  UIUnicodeCategory category = UIUnicodeCategory::kAssigned;
};

// One row of the table: the blocks [first, last] of a script the device's fonts draw.
struct UIDeviceScriptBlock {
  char32_t first;
  char32_t last;
  std::string_view script;
  // The Noto family that draws the script on this machine (scripts/install-deps installs
  // it in Regular, Medium, SemiBold and Bold), or empty where Roboto, DejaVu or the CJK
  // and emoji fonts draw it.
  std::string_view notoFamily;
};

// The table, in code point order.
[[nodiscard]] std::span<const UIDeviceScriptBlock> UIDeviceScriptBlocks();

[[nodiscard]] UIDeviceGlyphCoverage UIDeviceGlyphCoverageOf(char32_t character);

// "assigned", "unassigned", "private-use": the report's words.
[[nodiscard]] std::string_view UIUnicodeCategoryName(UIUnicodeCategory category);

}  // namespace platform
