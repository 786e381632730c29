// File: platform/render/device_glyph_coverage.cc

#include "platform/render/device_glyph_coverage.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// The scripts the device's system fonts draw, as the Unicode blocks of each (the ranges
// of Unicode 15.0's Blocks.txt). Source: Apple's published list of the fonts included
// with iOS 17 ("iOS 17 font list" on Apple's support site), read for the scripts its
// fonts are made for (San Francisco for Latin, Greek and Cyrillic; SF Armenian, SF
// Georgian, SF Hebrew, SF Arabic and Geeza Pro; Kohinoor Devanagari, Bangla, Gujarati and
// Telugu; Mukta Mahee; Noto Sans Oriya and Kannada; Tamil, Malayalam, Sinhala, Lao, Khmer
// and Myanmar Sangam MN; Thonburi; Kailasa; Kefa; Euphemia UCAS; PingFang and Hiragino;
// Apple SD Gothic Neo; Apple Color Emoji; Apple Symbols). It is not a device's character
// map: a listed block is taken as drawn whole, though a character added to Unicode after
// the device's fonts were made may still show a box there. Being conservative, scripts
// that list does not plainly cover are left out (Syriac, Thaana, Cherokee, Mongolian,
// the historic scripts, the supplementary ideographs): a character of theirs is "not known
// to be drawn", never "drawn".
constexpr UIDeviceScriptBlock kBlocks[] = {
    {0x0000, 0x02FF, "Latin", ""},
    {0x0300, 0x036F, "Combining marks", ""},
    {0x0370, 0x03FF, "Greek", ""},
    {0x0400, 0x052F, "Cyrillic", ""},
    {0x0530, 0x058F, "Armenian", "Noto Sans Armenian"},
    {0x0590, 0x05FF, "Hebrew", "Noto Sans Hebrew"},
    {0x0600, 0x06FF, "Arabic", "Noto Sans Arabic"},
    {0x0750, 0x077F, "Arabic", "Noto Sans Arabic"},
    {0x08A0, 0x08FF, "Arabic", "Noto Sans Arabic"},
    {0x0900, 0x097F, "Devanagari", "Noto Sans Devanagari"},
    {0x0980, 0x09FF, "Bengali", "Noto Sans Bengali"},
    {0x0A00, 0x0A7F, "Gurmukhi", "Noto Sans Gurmukhi"},
    {0x0A80, 0x0AFF, "Gujarati", "Noto Sans Gujarati"},
    {0x0B00, 0x0B7F, "Oriya", "Noto Sans Oriya"},
    {0x0B80, 0x0BFF, "Tamil", "Noto Sans Tamil"},
    {0x0C00, 0x0C7F, "Telugu", "Noto Sans Telugu"},
    {0x0C80, 0x0CFF, "Kannada", "Noto Sans Kannada"},
    {0x0D00, 0x0D7F, "Malayalam", "Noto Sans Malayalam"},
    {0x0D80, 0x0DFF, "Sinhala", "Noto Sans Sinhala"},
    {0x0E00, 0x0E7F, "Thai", "Noto Sans Thai"},
    {0x0E80, 0x0EFF, "Lao", "Noto Sans Lao"},
    {0x0F00, 0x0FFF, "Tibetan", "Noto Serif Tibetan"},
    {0x1000, 0x109F, "Myanmar", "Noto Sans Myanmar"},
    {0x10A0, 0x10FF, "Georgian", "Noto Sans Georgian"},
    {0x1100, 0x11FF, "Hangul", ""},
    {0x1200, 0x139F, "Ethiopic", "Noto Sans Ethiopic"},
    {0x1400, 0x167F, "Canadian Aboriginal", "Noto Sans Canadian Aboriginal"},
    {0x1780, 0x17FF, "Khmer", "Noto Sans Khmer"},
    {0x19E0, 0x19FF, "Khmer", "Noto Sans Khmer"},
    {0x1D00, 0x1DBF, "Latin", ""},
    {0x1DC0, 0x1DFF, "Combining marks", ""},
    {0x1E00, 0x1EFF, "Latin", ""},
    {0x1F00, 0x1FFF, "Greek", ""},
    {0x2000, 0x2BFF, "Punctuation and symbols", ""},
    {0x2C60, 0x2C7F, "Latin", ""},
    {0x2D80, 0x2DDF, "Ethiopic", "Noto Sans Ethiopic"},
    {0x2DE0, 0x2DFF, "Cyrillic", ""},
    {0x2E00, 0x2E7F, "Punctuation and symbols", ""},
    {0x2E80, 0x2FDF, "Han", ""},
    {0x3000, 0x303F, "Han", ""},
    {0x3040, 0x309F, "Hiragana", ""},
    {0x30A0, 0x30FF, "Katakana", ""},
    {0x3100, 0x312F, "Bopomofo", ""},
    {0x3130, 0x318F, "Hangul", ""},
    {0x3190, 0x319F, "Han", ""},
    {0x31A0, 0x31BF, "Bopomofo", ""},
    {0x31C0, 0x31EF, "Han", ""},
    {0x31F0, 0x31FF, "Katakana", ""},
    {0x3200, 0x4DBF, "Han", ""},
    {0x4E00, 0x9FFF, "Han", ""},
    {0xA640, 0xA69F, "Cyrillic", ""},
    {0xA720, 0xA7FF, "Latin", ""},
    {0xA960, 0xA97F, "Hangul", ""},
    {0xAC00, 0xD7FF, "Hangul", ""},
    // The one private-use character the system font draws: the maker's logo.
    {0xF8FF, 0xF8FF, "Private Use", ""},
    {0xF900, 0xFAFF, "Han", ""},
    {0xFB00, 0xFB06, "Latin", ""},
    {0xFB13, 0xFB17, "Armenian", "Noto Sans Armenian"},
    {0xFB1D, 0xFB4F, "Hebrew", "Noto Sans Hebrew"},
    {0xFB50, 0xFDFF, "Arabic", "Noto Sans Arabic"},
    {0xFE10, 0xFE1F, "Han", ""},
    {0xFE20, 0xFE2F, "Combining marks", ""},
    {0xFE30, 0xFE6F, "Han", ""},
    {0xFE70, 0xFEFF, "Arabic", "Noto Sans Arabic"},
    {0xFF00, 0xFFEF, "Fullwidth forms", ""},
    {0xFFF0, 0xFFFF, "Specials", ""},
    {0x1F100, 0x1F2FF, "Emoji", ""},
    {0x1F300, 0x1F64F, "Emoji", ""},
    {0x1F680, 0x1F6FF, "Emoji", ""},
    {0x1F7E0, 0x1F7EF, "Emoji", ""},
    {0x1F900, 0x1F9FF, "Emoji", ""},
    {0x1FA70, 0x1FAFF, "Emoji", ""},
};

constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(kBlocks); ++i) {
    if (kBlocks[i].first > kBlocks[i].last) return false;
    if (i > 0 && kBlocks[i - 1].last >= kBlocks[i].first) return false;
  }
  return true;
}
static_assert(inOrder(), "the blocks are apart and in code point order: the look-up bisects them");

UIUnicodeCategory categoryOf(char32_t character) {
  switch (g_unichar_type(static_cast<gunichar>(character))) {
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_SURROGATE:  // no character on its own, so no glyph either
      return UIUnicodeCategory::kUnassigned;
    case G_UNICODE_PRIVATE_USE:
      return UIUnicodeCategory::kPrivateUse;
    default:
      return UIUnicodeCategory::kAssigned;
  }
}

}  // namespace

std::span<const UIDeviceScriptBlock> UIDeviceScriptBlocks() { return kBlocks; }

UIDeviceGlyphCoverage UIDeviceGlyphCoverageOf(char32_t character) {
  UIDeviceGlyphCoverage coverage;
  coverage.category = categoryOf(character);
  if (coverage.category == UIUnicodeCategory::kUnassigned) return coverage;
  const auto* block = std::upper_bound(
      std::begin(kBlocks), std::end(kBlocks), character,
      [](char32_t c, const UIDeviceScriptBlock& row) { return c < row.first; });
  if (block == std::begin(kBlocks)) return coverage;
  --block;
  if (character > block->last) return coverage;
  coverage.script = block->script;
  coverage.deviceDraws = true;
  return coverage;
}

std::string_view UIUnicodeCategoryName(UIUnicodeCategory category) {
  switch (category) {
    case UIUnicodeCategory::kUnassigned:
      return "unassigned";
    case UIUnicodeCategory::kPrivateUse:
      return "private-use";
    case UIUnicodeCategory::kAssigned:
      break;
  }
  return "assigned";
}

}  // namespace platform
