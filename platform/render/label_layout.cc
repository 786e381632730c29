// File: platform/render/label_layout.cc

#include "platform/render/label_layout.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/render/color_conversion.h"
#include "platform/render/font_substitute.h"
#include "platform/uikit/ns_attributed_string.h"

namespace platform {
namespace {

struct FontDescriptionRelease {
  void operator()(PangoFontDescription* description) const {
    pango_font_description_free(description);
  }
};
using FontDescription = std::unique_ptr<PangoFontDescription, FontDescriptionRelease>;

struct AttrListRelease {
  void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
using AttrList = std::unique_ptr<PangoAttrList, AttrListRelease>;

struct LayoutIterRelease {
  void operator()(PangoLayoutIter* iter) const { pango_layout_iter_free(iter); }
};
using LayoutIter = std::unique_ptr<PangoLayoutIter, LayoutIterRelease>;

struct FontOptionsRelease {
  void operator()(cairo_font_options_t* options) const { cairo_font_options_destroy(options); }
};

// A layout in points, from the renderer's own font set, whatever the scale it is drawn at. Pango loads a font and sorts its fallbacks (fontconfig's sort of every font, on two
// threads of its own: pango 1.50 starts them for each new font description) per pixel
// size: laid out at the drawing's scale, the 2x and 3x screens and the measuring context
// each needed their own, 46 sorts and 92 threads a six-screen run; in points they share
// them (16 sorts). Cairo draws the glyphs at the context's own scale whatever the font was
// loaded for. Glyph positions are not rounded: pango rounds them to whole points (not
// pixels), which moved a line's end by up to a few points from the font's own advances.
PangoLayout* newLayout() {
  std::unique_ptr<PangoContext, GObjectRelease> pango(
      pango_font_map_create_context(UIFontSubstituteFontMap()));
  pango_context_set_round_glyph_positions(pango.get(), FALSE);
  return pango_layout_new(pango.get());  // the layout holds its context
}

int toPangoUnits(double points) {
  const double units = std::round(points * PANGO_SCALE);
  constexpr double kMax = std::numeric_limits<int>::max() / 2;
  return static_cast<int>(std::clamp(units, -kMax, kMax));
}

double unit(double component) {
  return std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0;
}
guint16 channel16(double component) {
  return static_cast<guint16>(std::lround(unit(component) * 65535.0));
}

FontDescription fontDescription(const UIFont& font) {
  const UIFontSubstitute substitute = UIFontSubstituteForFont(font);
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), std::string(substitute.families).c_str());
  pango_font_description_set_weight(description.get(), static_cast<PangoWeight>(substitute.weight));
  switch (substitute.slant) {
    case UIFontSubstituteSlant::kUpright:
      pango_font_description_set_style(description.get(), PANGO_STYLE_NORMAL);
      break;
    case UIFontSubstituteSlant::kItalic:
      pango_font_description_set_style(description.get(), PANGO_STYLE_ITALIC);
      break;
    case UIFontSubstituteSlant::kOblique:
      pango_font_description_set_style(description.get(), PANGO_STYLE_OBLIQUE);
      break;
  }
  pango_font_description_set_stretch(
      description.get(), substitute.condensed ? PANGO_STRETCH_CONDENSED : PANGO_STRETCH_NORMAL);
  // Absolute: one point of the device is one unit of the context's user space, whatever
  // resolution pango assumes for "points".
  pango_font_description_set_absolute_size(description.get(), font.pointSize() * PANGO_SCALE);
  return description;
}

// The paragraph style's line height for text in `font`: the font's own height held
// between the style's minimum and maximum (0: no bound), as TextKit does. Null when the
// style leaves the line height alone.
std::optional<double> lineHeight(PangoContext* pango, const PangoFontDescription& font,
                                 const NSParagraphStyle& style) {
  const double minimum = style.minimumLineHeight();
  const double maximum = style.maximumLineHeight();
  if (minimum <= 0.0 && maximum <= 0.0) return std::nullopt;
  PangoFontMetrics* metrics = pango_context_get_metrics(pango, &font, nullptr);
  double height =
      toPoints(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics));
  pango_font_metrics_unref(metrics);
  if (maximum > 0.0) height = std::min(height, maximum);
  return std::max(height, minimum);
}

void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, const NSRange& range) {
  attribute->start_index = static_cast<guint>(range.location);
  attribute->end_index = static_cast<guint>(range.location + range.length);
  pango_attr_list_insert(list, attribute);  // the list takes the attribute
}

// The attributes of the runs that start within the first `length` bytes of the text;
// `pango` is the context fonts are measured with, holding the label's font.
AttrList runAttributes(PangoContext* pango, const NSAttributedString& text, std::size_t length) {
  AttrList list(pango_attr_list_new());
  // Font metrics are dear to look up and a styled text repeats a few fonts and styles: the
  // line height of each pair is looked up once.
  struct KnownLineHeight {
    FontDescription font;
    double minimum;
    double maximum;
    std::optional<double> height;
  };
  std::vector<KnownLineHeight> known;
  for (const NSAttributeRun& runOfText : text.attributeRuns()) {
    if (runOfText.range.location >= length) break;  // the runs are in the text's order
    NSAttributeRun run = runOfText;
    run.range.length = std::min(run.range.length, length - run.range.location);
    const NSAttributeDictionary& attributes = *run.attributes;
    FontDescription font;
    if (attributes.font) {
      font = fontDescription(*attributes.font);
      insertAttribute(list.get(), pango_attr_font_desc_new(font.get()), run.range);
    }
    if (attributes.foregroundColor) {
      const auto rgba = sRGBComponentsForDrawing(*attributes.foregroundColor);
      insertAttribute(
          list.get(),
          pango_attr_foreground_new(channel16(rgba[0]), channel16(rgba[1]), channel16(rgba[2])),
          run.range);
      insertAttribute(list.get(), pango_attr_foreground_alpha_new(channel16(rgba[3])), run.range);
    }
    if (attributes.paragraphStyle) {
      const PangoFontDescription* runFont =
          font ? font.get() : pango_context_get_font_description(pango);
      const NSParagraphStyle& style = *attributes.paragraphStyle;
      auto same = std::find_if(known.begin(), known.end(), [&](const KnownLineHeight& entry) {
        return entry.minimum == style.minimumLineHeight() &&
               entry.maximum == style.maximumLineHeight() &&
               pango_font_description_equal(entry.font.get(), runFont) != FALSE;
      });
      if (same == known.end()) {
        known.push_back({FontDescription(pango_font_description_copy(runFont)),
                         style.minimumLineHeight(), style.maximumLineHeight(),
                         lineHeight(pango, *runFont, style)});
        same = known.end() - 1;
      }
      if (const std::optional<double> height = same->height) {
        insertAttribute(list.get(), pango_attr_line_height_new_absolute(toPangoUnits(*height)),
                        run.range);
      }
    }
  }
  return list;
}


std::vector<LineExtent> lineExtents(PangoLayout* layout) {
  std::vector<LineExtent> lines;
  LayoutIter iter(pango_layout_get_iter(layout));
  do {
    LineExtent extent{pango_layout_iter_get_line_readonly(iter.get()), {}, 0};
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &extent.logical);
    extent.baseline = pango_layout_iter_get_baseline(iter.get());
    lines.push_back(extent);
  } while (pango_layout_iter_next_line(iter.get()));
  return lines;
}

// How many of the first `count` lines a label of `heightLimit` (pango units) shows: those
// that fit whole in its height (the first one always), and no more than numberOfLines.
std::size_t shownLineCount(const std::vector<LineExtent>& lines, std::size_t count,
                           int heightLimit, long numberOfLines) {
  std::size_t allowed = 1;
  while (allowed < count &&
         lines[allowed].logical.y + lines[allowed].logical.height <= heightLimit) {
    ++allowed;
  }
  if (numberOfLines > 0) allowed = std::min(allowed, static_cast<std::size_t>(numberOfLines));
  return allowed;
}

// The longest start of `text` of at most `length` bytes that ends on a character.
std::size_t characterBoundary(std::string_view text, std::size_t length) {
  if (length >= text.size()) return text.size();
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

// A label shows a few lines, and pango's line breaking and ellipsizing of a long paragraph
// cost more than linear time in its length: the text is laid out from its start in parts,
// the first sized from the label's bounds and its text's first font and line height, each
// next one from the lines the last one gave.
std::size_t firstLaidOutBytes(const UILabel& label, CGSize bounds) {
  double pointSize = label.font()->pointSize();
  double lineHeight = 0.0;
  if (const auto& attributed = label.attributedText(); attributed && !attributed->attributeRuns().empty()) {
    const NSAttributeDictionary& first = *attributed->attributeRuns().front().attributes;
    if (first.font) pointSize = first.font->pointSize();
    if (first.paragraphStyle) lineHeight = first.paragraphStyle->minimumLineHeight();
  }
  pointSize = std::clamp(pointSize, 1.0, 1000.0);
  lineHeight = std::max(lineHeight, pointSize * 1.2);
  // Lines the label can show, plus the two that tell where they end.
  double lines = std::clamp(bounds.height / lineHeight, 0.0, 1e4) + 1.0;
  if (label.numberOfLines() > 0) lines = std::min(lines, static_cast<double>(label.numberOfLines()));
  const double charactersPerLine = std::clamp(bounds.width / (0.5 * pointSize), 1.0, 1e4);
  return std::max<std::size_t>(128, static_cast<std::size_t>((lines + 2.0) * charactersPerLine * 1.1));
}

// The next part to lay out after one of `laidOut` bytes gave `lines`, of which the first
// `wholeLines` are whole and all fit: enough for the lines the label can show by its
// height and line count, plus two, at the bytes per line seen so far.
std::size_t nextLaidOutBytes(const std::vector<LineExtent>& lines, std::size_t wholeLines,
                             std::size_t laidOut, int heightLimit, long numberOfLines) {
  if (wholeLines == 0) return laidOut * 4;
  const LineExtent& last = lines[wholeLines - 1];
  const auto wholeBytes = static_cast<double>(last.line->start_index + last.line->length);
  const double bytesPerLine = std::max(1.0, wholeBytes / static_cast<double>(wholeLines));
  const double lineHeight = std::max(
      1.0, static_cast<double>(last.logical.y + last.logical.height) / static_cast<double>(wholeLines));
  double shownLines = std::min(1e6, static_cast<double>(heightLimit) / lineHeight + 1.0);
  if (numberOfLines > 0) shownLines = std::min(shownLines, static_cast<double>(numberOfLines));
  const double wanted = (shownLines + 2.0) * bytesPerLine * 1.1;
  return std::max(laidOut + laidOut / 2, static_cast<std::size_t>(wanted));
}

// Whether the text holds a line feed, a carriage return, or U+2028 or U+2029 (E2 80 A8,
// E2 80 A9): one scan of the bytes that only these characters' encodings end in, which a
// list of bullets (E2 80 A2) never stops at.
bool hasParagraphSeparator(std::string_view text) {
  const auto contains = [text](char byte) {
    return std::memchr(text.data(), byte, text.size()) != nullptr;
  };
  if (contains('\n') || contains('\r')) return true;
  for (const char last : {'\xA8', '\xA9'}) {
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while ((at = static_cast<const char*>(std::memchr(at, last, static_cast<std::size_t>(end - at)))) != nullptr) {
      if (at - text.data() >= 2 && at[-2] == '\xE2' && at[-1] == '\x80') return true;
      ++at;
    }
  }
  return false;
}

bool isTruncatingMode(NSLineBreakMode mode) {
  return mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingTail ||
         mode == NSLineBreakByTruncatingMiddle;
}

// The steps of layoutLabel and what they share: the layout, the text being laid out (the
// label's, or that text with its invalid UTF-8 replaced) and the limits the label sets.
// Made and used within one layoutLabel call; `text_` may point into `mended_`, so it is
// neither copied nor moved.
class LabelTextLayout {
 public:
  LabelTextLayout(const UILabel& label, CGSize bounds);
  LabelTextLayout(const LabelTextLayout&) = delete;
  LabelTextLayout& operator=(const LabelTextLayout&) = delete;

  // Lays out the text from its start in growing parts until the lines the label shows
  // are known (or the whole text is laid out).
  void layOutTheShownLines();
  // Whether the label cuts its text at the last shown line with an ellipsis.
  bool ellipsizes() const { return truncating_ && allowed_ < lines_.size(); }
  void ellipsizeTheLastShownLine();
  // The shown lines, their extent, and whether the text was cut.
  LabelLayout measured();

 private:
  void useUnhintedFontOptions();
  void useFont(const UIFont& font);
  void align(NSTextAlignment alignment);
  void wrap();
  void mendInvalidUTF8();
  void setLaidOutText();
  // The lines of the layout as pango places them across, stacked by the fonts the text
  // asks for (LineExtent).
  std::vector<LineExtent> stackedLines();
  struct LineBox {
    int top;     // pango units above the baseline, negative
    int bottom;  // below it
  };
  LineBox boxOf(const PangoFontDescription& font, const NSParagraphStyle* style);
  LineBox boxAt(std::size_t byte);
  std::string shownText(std::size_t shown) const;
  std::vector<char32_t> missingCharacters(std::size_t shown) const;
  std::vector<UIDrawnFont> drawnFonts(std::size_t shown) const;

  PangoLayoutHandle layout_;
  PangoContext* pango_;  // the layout's own
  // Font metrics come from a context of its own, without the drawing's scale: pango gives
  // the metrics of a font loaded for a scaled context divided by the scale.
  std::unique_ptr<PangoContext, GObjectRelease> measuring_;
  const std::shared_ptr<const NSAttributedString>& attributed_;  // the label's
  const NSLineBreakMode mode_;
  const long numberOfLines_;
  const bool truncating_;
  const int widthLimit_;
  const int heightLimit_;
  // One line that is not truncated does not wrap: it runs on and is cut at the bounds.
  const bool singleUnwrappedLine_;
  // Truncation at the head or in the middle shows the end of the text too: those lay out
  // all of it.
  const bool needsWholeText_;
  std::string_view text_;
  std::string mended_;  // the text with its invalid UTF-8 replaced, when it has some
  std::size_t laidOut_ = 0;
  std::vector<LineExtent> lines_;
  std::size_t allowed_ = 1;
  FontDescription labelFont_;
  // The box of each font and line height met, and of each run's attributes: looking a
  // font's metrics up is dear, and a styled text repeats a few of them.
  struct KnownBox {
    FontDescription font;
    double minimum;
    double maximum;
    LineBox box;
  };
  std::vector<KnownBox> knownBoxes_;
  std::unordered_map<const NSAttributeDictionary*, LineBox> runBoxes_;
};

LabelTextLayout::LabelTextLayout(const UILabel& label, CGSize bounds)
    : layout_(newLayout()),
      pango_(pango_layout_get_context(layout_.get())),
      measuring_(pango_font_map_create_context(pango_context_get_font_map(pango_))),
      attributed_(label.attributedText()),
      mode_(label.lineBreakMode()),
      numberOfLines_(label.numberOfLines()),
      truncating_(isTruncatingMode(mode_)),
      widthLimit_(toPangoUnits(bounds.width)),
      heightLimit_(toPangoUnits(bounds.height)),
      singleUnwrappedLine_(numberOfLines_ == 1 && !truncating_),
      needsWholeText_(mode_ == NSLineBreakByTruncatingHead ||
                      mode_ == NSLineBreakByTruncatingMiddle) {
  useUnhintedFontOptions();
  useFont(*label.font());
  text_ = attributed_    ? std::string_view(attributed_->string())
          : label.text() ? std::string_view(*label.text())
                         : std::string_view();
  align(label.textAlignment());
  wrap();
  laidOut_ = needsWholeText_ ? text_.size()
                             : characterBoundary(text_, firstLaidOutBytes(label, bounds));
}

// Unhinted outlines and metrics, and a layout in points (newLayout): the same lines at
// every scale, so that a picture at 2x shows the lines a 1x one would.
void LabelTextLayout::useUnhintedFontOptions() {
  std::unique_ptr<cairo_font_options_t, FontOptionsRelease> options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_, options.get());
  pango_cairo_context_set_font_options(measuring_.get(), options.get());
}

void LabelTextLayout::useFont(const UIFont& font) {
  labelFont_ = fontDescription(font);
  pango_context_set_font_description(pango_, labelFont_.get());
  pango_context_set_font_description(measuring_.get(), labelFont_.get());
  pango_layout_set_font_description(layout_.get(), labelFont_.get());
  pango_layout_context_changed(layout_.get());
}

// A run's box as pango makes it for a run drawn in `font` itself: the font's ascent and
// descent, with the leading of the style's line height (or the font's line gap) split
// above and below.
LabelTextLayout::LineBox LabelTextLayout::boxOf(const PangoFontDescription& font,
                                                const NSParagraphStyle* style) {
  const double minimum = style != nullptr ? style->minimumLineHeight() : 0.0;
  const double maximum = style != nullptr ? style->maximumLineHeight() : 0.0;
  for (const KnownBox& known : knownBoxes_) {
    if (known.minimum == minimum && known.maximum == maximum &&
        pango_font_description_equal(known.font.get(), &font) != FALSE) {
      return known.box;
    }
  }
  // The font the description itself resolves to, not a fallback of the text's.
  int ascent = 0;
  int descent = 0;
  int height = 0;
  if (PangoFont* loaded = pango_context_load_font(measuring_.get(), &font)) {
    PangoFontMetrics* metrics = pango_font_get_metrics(loaded, nullptr);
    ascent = pango_font_metrics_get_ascent(metrics);
    descent = pango_font_metrics_get_descent(metrics);
    height = pango_font_metrics_get_height(metrics);
    pango_font_metrics_unref(metrics);
    g_object_unref(loaded);
  }
  int leading = std::max(height - (ascent + descent), 0);
  if (style != nullptr) {
    if (const std::optional<double> lineHeightOfStyle = lineHeight(measuring_.get(), font, *style)) {
      leading = toPangoUnits(*lineHeightOfStyle) - (ascent + descent);
    }
  }
  const LineBox box{-ascent - leading / 2, -ascent - leading / 2 + ascent + descent + leading};
  knownBoxes_.push_back({FontDescription(pango_font_description_copy(&font)), minimum, maximum, box});
  return box;
}

// The box of the font and style that the text asks for at `byte`.
LabelTextLayout::LineBox LabelTextLayout::boxAt(std::size_t byte) {
  if (!attributed_ || !mended_.empty() || attributed_->attributeRuns().empty()) {
    return boxOf(*labelFont_, nullptr);
  }
  const std::span<const NSAttributeRun> runs = attributed_->attributeRuns();
  auto after = std::upper_bound(runs.begin(), runs.end(), byte,
                                [](std::size_t at, const NSAttributeRun& run) {
                                  return at < run.range.location;
                                });
  if (after == runs.begin()) return boxOf(*labelFont_, nullptr);
  const NSAttributeRun& run = *(after - 1);
  if (byte >= run.range.location + run.range.length) return boxOf(*labelFont_, nullptr);
  const NSAttributeDictionary* attributes = run.attributes.get();
  if (auto known = runBoxes_.find(attributes); known != runBoxes_.end()) return known->second;
  LineBox box;
  if (attributes->font) {
    FontDescription font = fontDescription(*attributes->font);
    box = boxOf(*font, attributes->paragraphStyle.get());
  } else {
    box = boxOf(*labelFont_, attributes->paragraphStyle.get());
  }
  runBoxes_.emplace(attributes, box);
  return box;
}

std::vector<LineExtent> LabelTextLayout::stackedLines() {
  std::vector<LineExtent> lines = lineExtents(layout_.get());
  int y = 0;
  for (LineExtent& extent : lines) {
    LineBox line{0, 0};
    bool first = true;
    const auto add = [&](const LineBox& box) {
      line.top = first ? box.top : std::min(line.top, box.top);
      line.bottom = first ? box.bottom : std::max(line.bottom, box.bottom);
      first = false;
    };
    for (GSList* run = extent.line->runs; run != nullptr; run = run->next) {
      const auto* glyphs = static_cast<const PangoGlyphItem*>(run->data);
      add(boxAt(static_cast<std::size_t>(glyphs->item->offset)));
    }
    if (first) add(boxAt(static_cast<std::size_t>(extent.line->start_index)));
    extent.logical.y = y;
    extent.logical.height = line.bottom - line.top;
    extent.baseline = y - line.top;
    y += extent.logical.height;
  }
  return lines;
}

void LabelTextLayout::align(NSTextAlignment alignment) {
  switch (alignment) {
    case NSTextAlignmentCenter:
      pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_CENTER);
      break;
    case NSTextAlignmentRight:
      pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_RIGHT);
      break;
    case NSTextAlignmentJustified:
      pango_layout_set_justify(layout_.get(), TRUE);
      break;
    case NSTextAlignmentLeft:
    case NSTextAlignmentNatural:
      break;
  }
}

void LabelTextLayout::wrap() {
  pango_layout_set_width(layout_.get(), singleUnwrappedLine_ ? -1 : widthLimit_);
  pango_layout_set_wrap(layout_.get(),
                        mode_ == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
}

// The lines of the text's start are those of the whole text, all but the last, which
// ends where the part does (greedy line breaking decides each line from its own start).
// So a part that holds one whole line past the shown ones shows what the whole text
// does, and is cut exactly where it would be.
void LabelTextLayout::layOutTheShownLines() {
  for (;;) {
    if (mended_.empty() &&
        !g_utf8_validate(text_.data(), static_cast<gssize>(laidOut_), nullptr)) {
      mendInvalidUTF8();
    }
    setLaidOutText();
    lines_ = stackedLines();
    if (laidOut_ == text_.size()) {
      allowed_ = shownLineCount(lines_, lines_.size(), heightLimit_, numberOfLines_);
      break;
    }
    const std::size_t wholeLines = lines_.size() - 1;
    allowed_ = shownLineCount(lines_, wholeLines, heightLimit_, numberOfLines_);
    if (wholeLines > allowed_) break;
    // A first line that runs on far past the label's edge is cut there whatever follows.
    if (singleUnwrappedLine_ && lines_.front().logical.width > 2 * std::max(widthLimit_, 1)) {
      break;
    }
    laidOut_ = characterBoundary(
        text_, nextLaidOutBytes(lines_, wholeLines, laidOut_, heightLimit_, numberOfLines_));
  }
}

// Byte ranges would no longer match the mended text: it is drawn in the label's style.
void LabelTextLayout::mendInvalidUTF8() {
  gchar* valid = g_utf8_make_valid(text_.data(), static_cast<gssize>(text_.size()));
  mended_ = valid;
  g_free(valid);
  text_ = mended_;
  laidOut_ = needsWholeText_ ? text_.size() : characterBoundary(text_, laidOut_);
}

void LabelTextLayout::setLaidOutText() {
  pango_layout_set_text(layout_.get(), text_.data(), static_cast<int>(laidOut_));
  if (attributed_ && mended_.empty()) {
    AttrList attributes = runAttributes(measuring_.get(), *attributed_, laidOut_);
    pango_layout_set_attributes(layout_.get(), attributes.get());
  }
}

void LabelTextLayout::ellipsizeTheLastShownLine() {
  // The last shown line is ellipsized with the rest of its paragraph after it, and shows
  // as much of that rest's start as fits. The rest up to the end of the first hidden line
  // is already wider than the label (greedy breaking put that line's first word on a line
  // of its own), so the text of a part past it changes nothing but pango's work, which
  // grows with the square of the rest's runs: it is left out. (A text laid out whole is
  // short and keeps it.)
  if (laidOut_ < text_.size()) {
    const PangoLayoutLine* firstHidden = lines_[allowed_].line;
    laidOut_ = static_cast<std::size_t>(firstHidden->start_index + firstHidden->length);
    setLaidOutText();
  }
  // Pango measures a height limit against its own extents of the lines, taken before
  // ellipsizing (which, without a height, keeps one line a paragraph).
  const std::vector<LineExtent> unellipsized = lineExtents(layout_.get());
  const PangoRectangle lastShown = unellipsized[std::min(allowed_, unellipsized.size()) - 1].logical;
  pango_layout_set_ellipsize(layout_.get(),
                             mode_ == NSLineBreakByTruncatingHead     ? PANGO_ELLIPSIZE_START
                             : mode_ == NSLineBreakByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                      : PANGO_ELLIPSIZE_END);
  // Pango's line limit counts per paragraph, its height limit across them; the line
  // limit ellipsizes exactly, so it is used where the text is one paragraph. Decided on
  // the whole text, so that a part is laid out the way the whole would be.
  const bool oneParagraph =
      pango_layout_get_line_count(layout_.get()) > 0 && !hasParagraphSeparator(text_);
  if (oneParagraph) {
    pango_layout_set_height(layout_.get(), -static_cast<int>(allowed_));
  } else {
    pango_layout_set_height(layout_.get(), lastShown.y + lastShown.height);
  }
  lines_ = stackedLines();
}

// The runs of a line in the text's order (pango keeps them in visual order).
std::vector<const PangoGlyphItem*> runsInTextOrder(const PangoLayoutLine* line) {
  std::vector<const PangoGlyphItem*> runs;
  for (GSList* run = line->runs; run != nullptr; run = run->next) {
    runs.push_back(static_cast<const PangoGlyphItem*>(run->data));
  }
  std::sort(runs.begin(), runs.end(), [](const PangoGlyphItem* a, const PangoGlyphItem* b) {
    return a->item->offset < b->item->offset;
  });
  return runs;
}

// The text of the first `shown` lines as they show it: a line that pango ellipsized shows
// its runs with the ellipsis in place of the text it stands for.
std::string LabelTextLayout::shownText(std::size_t shown) const {
  std::string text;
  std::size_t at = 0;
  for (std::size_t i = 0; i < shown; ++i) {
    const PangoLayoutLine* line = lines_[i].line;
    const auto start = static_cast<std::size_t>(line->start_index);
    const auto end = start + static_cast<std::size_t>(line->length);
    if (start > at) text.append(text_.substr(at, start - at));  // a paragraph's separator
    at = std::max(at, start);
    for (const PangoGlyphItem* run : runsInTextOrder(line)) {
      const auto offset = static_cast<std::size_t>(run->item->offset);
      const auto length = static_cast<std::size_t>(run->item->length);
      if (offset > at) text.append(text_.substr(at, offset - at));
      if ((run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) != 0) {
        text.append("\u2026");
      } else {
        text.append(text_.substr(offset, length));
      }
      at = std::max(at, offset + length);
    }
    if (end > at) text.append(text_.substr(at, end - at));
    at = std::max(at, end);
  }
  return text;
}

// What pango drew as its unknown-glyph box in the first `shown` lines: the characters that
// neither the label's font nor any fallback has.
std::vector<char32_t> LabelTextLayout::missingCharacters(std::size_t shown) const {
  std::vector<char32_t> missing;
  for (std::size_t i = 0; i < shown; ++i) {
    for (GSList* run = lines_[i].line->runs; run != nullptr; run = run->next) {
      const PangoGlyphString* glyphs = static_cast<const PangoGlyphItem*>(run->data)->glyphs;
      for (int g = 0; g < glyphs->num_glyphs; ++g) {
        const PangoGlyph glyph = glyphs->glyphs[g].glyph;
        // Invalid input (already mended) carries the flag too, but no character.
        if ((glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 || glyph == PANGO_GLYPH_INVALID_INPUT) continue;
        const auto character = static_cast<char32_t>(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
        if (std::find(missing.begin(), missing.end(), character) == missing.end()) {
          missing.push_back(character);
        }
      }
    }
  }
  return missing;
}

// fontconfig's names of a font of the renderer's map; none for a font of another kind.
std::optional<UIDrawnFont> UIDrawnFontOf(PangoFont* font) {
  if (font == nullptr || !PANGO_IS_FC_FONT(font)) return std::nullopt;
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcChar8* family = nullptr;
  FcChar8* style = nullptr;
  FcChar8* file = nullptr;
  if (pattern == nullptr || FcPatternGetString(pattern, FC_FAMILY, 0, &family) != FcResultMatch) {
    return std::nullopt;
  }
  FcPatternGetString(pattern, FC_STYLE, 0, &style);
  FcPatternGetString(pattern, FC_FILE, 0, &file);
  const auto text = [](const FcChar8* value) {
    return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
  };
  return UIDrawnFont{text(family), text(style), text(file)};
}

// The fonts of the runs of the first `shown` lines that drew at least one glyph of their
// own: a run that is all unknown-glyph boxes shows none of its font's glyphs.
std::vector<UIDrawnFont> LabelTextLayout::drawnFonts(std::size_t shown) const {
  std::vector<UIDrawnFont> fonts;
  for (std::size_t i = 0; i < shown; ++i) {
    for (GSList* run = lines_[i].line->runs; run != nullptr; run = run->next) {
      const auto* item = static_cast<const PangoGlyphItem*>(run->data);
      const PangoGlyphString* glyphs = item->glyphs;
      bool drawsGlyphs = false;
      for (int g = 0; g < glyphs->num_glyphs && !drawsGlyphs; ++g) {
        const PangoGlyph glyph = glyphs->glyphs[g].glyph;
        drawsGlyphs = glyph != PANGO_GLYPH_EMPTY && (glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0;
      }
      if (!drawsGlyphs) continue;
      const std::optional<UIDrawnFont> font = UIDrawnFontOf(item->item->analysis.font);
      if (font && std::find(fonts.begin(), fonts.end(), *font) == fonts.end()) {
        fonts.push_back(*font);
      }
    }
  }
  return fonts;
}

LabelLayout LabelTextLayout::measured() {
  std::size_t shown = std::min(allowed_, lines_.size());
  // Whatever pango still laid out past the allowed lines is left out.
  const LineExtent& lastShownLine = lines_[shown - 1];
  const auto end = static_cast<std::size_t>(lastShownLine.line->start_index) +
                   static_cast<std::size_t>(lastShownLine.line->length);
  const std::size_t textEnd = text_.find_last_not_of("\n\r") == std::string_view::npos
                                  ? 0
                                  : text_.find_last_not_of("\n\r") + 1;
  bool truncated = pango_layout_is_ellipsized(layout_.get()) != FALSE || end < textEnd ||
                   (singleUnwrappedLine_ && lines_.front().logical.width > widthLimit_);

  LabelLayout result;
  if (text_.empty()) shown = 0;  // pango keeps one empty line; UIKit shows none
  if (shown == 0) {
    result.layout = std::move(layout_);
    return result;
  }
  const bool ellipsized = pango_layout_is_ellipsized(layout_.get()) != FALSE;
  if (!truncated) {
    result.cut = UILabelCut::kNone;
  } else if (ellipsized) {
    result.cut = UILabelCut::kEllipsis;
  } else if (singleUnwrappedLine_ ||
             (numberOfLines_ > 0 && shown >= static_cast<std::size_t>(numberOfLines_))) {
    result.cut = UILabelCut::kLineLimit;
  } else {
    result.cut = UILabelCut::kHeight;
  }
  result.shownText = shownText(shown);
  result.missingCharacters = missingCharacters(shown);
  result.fonts = drawnFonts(shown);
  const PangoRectangle& lastShown = lines_[shown - 1].logical;
  result.textHeight = toPoints(lastShown.y + lastShown.height);
  int left = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  for (std::size_t i = 0; i < shown; ++i) {
    left = std::min(left, lines_[i].logical.x);
    right = std::max(right, lines_[i].logical.x + lines_[i].logical.width);
  }
  result.left = toPoints(left);
  result.right = toPoints(right);
  if (!truncated) {
    result.room = std::max(0.0, toPoints(widthLimit_ - lines_[shown - 1].logical.width));
    result.lastLineAllowed = numberOfLines_ > 0 && shown >= static_cast<std::size_t>(numberOfLines_);
  }
  result.layout = std::move(layout_);
  result.lines = std::move(lines_);
  result.shown = shown;
  result.truncated = truncated;
  return result;
}

}  // namespace

LabelLayout layoutLabel(const UILabel& label, CGSize bounds) {
  LabelTextLayout text(label, bounds);
  text.layOutTheShownLines();
  if (text.ellipsizes()) text.ellipsizeTheLastShownLine();
  return text.measured();
}

}  // namespace platform
