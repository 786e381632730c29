// File: platform/render/view_renderer.cc

#include "platform/render/view_renderer.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/render/color_conversion.h"
#include "platform/render/font_substitute.h"
#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ui_image_view.h"

namespace platform {
namespace {

struct GObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
using PangoLayoutHandle = std::unique_ptr<PangoLayout, GObjectRelease>;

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

double toPoints(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }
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

// Colours keep the catalogue's space; the picture is sRGB.
void setSourceColor(cairo_t* context, const UIColor& color) {
  const auto rgba = sRGBComponentsForDrawing(color);
  cairo_set_source_rgba(context, rgba[0], rgba[1], rgba[2], rgba[3]);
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

// The attributes of the runs that start within the first `length` bytes of the text.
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

struct LineExtent {
  PangoLayoutLine* line;  // owned by the layout
  PangoRectangle logical;
  int baseline;
};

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

// A label's text laid out in `bounds` (the label's own, or the space sizeThatFits asks
// about): the lines that are shown and whether the text was cut.
struct LabelLayout {
  PangoLayoutHandle layout;
  std::vector<LineExtent> lines;  // shown first; lines past `shown` are left out
  std::size_t shown = 0;
  bool truncated = false;
  double textHeight = 0.0;  // points, from the first shown line's top
  double left = 0.0;        // points: the shown lines' horizontal extent
  double right = 0.0;
};

LabelLayout layoutLabel(cairo_t* context, const UILabel& label, CGSize bounds) {
  PangoLayoutHandle layout(pango_cairo_create_layout(context));
  PangoContext* pango = pango_layout_get_context(layout.get());
  // Unhinted outlines and metrics: the layout in points is then the same at every scale,
  // so that a picture at 2x shows the lines a 1x one would.
  std::unique_ptr<cairo_font_options_t, FontOptionsRelease> options(cairo_font_options_create());
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango, options.get());

  FontDescription labelFont = fontDescription(*label.font());
  pango_context_set_font_description(pango, labelFont.get());
  pango_layout_set_font_description(layout.get(), labelFont.get());
  pango_layout_context_changed(layout.get());

  const std::shared_ptr<const NSAttributedString>& attributed = label.attributedText();
  std::string_view text = attributed       ? std::string_view(attributed->string())
                          : label.text() ? std::string_view(*label.text())
                                         : std::string_view();
  std::string mended;  // the text with its invalid UTF-8 replaced, when it has some

  switch (label.textAlignment()) {
    case NSTextAlignmentCenter:
      pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
      break;
    case NSTextAlignmentRight:
      pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT);
      break;
    case NSTextAlignmentJustified:
      pango_layout_set_justify(layout.get(), TRUE);
      break;
    case NSTextAlignmentLeft:
    case NSTextAlignmentNatural:
      break;
  }

  const NSLineBreakMode mode = label.lineBreakMode();
  const long numberOfLines = label.numberOfLines();
  const bool truncating = isTruncatingMode(mode);
  const int widthLimit = toPangoUnits(bounds.width);
  const int heightLimit = toPangoUnits(bounds.height);
  // One line that is not truncated does not wrap: it runs on and is cut at the bounds.
  const bool singleUnwrappedLine = numberOfLines == 1 && !truncating;
  pango_layout_set_width(layout.get(), singleUnwrappedLine ? -1 : widthLimit);
  pango_layout_set_wrap(layout.get(),
                        mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);

  // The lines of the text's start are those of the whole text, all but the last, which
  // ends where the part does (greedy line breaking decides each line from its own start).
  // So a part that holds one whole line past the shown ones shows what the whole text
  // does, and is cut exactly where it would be. Truncation at the head or in the middle
  // shows the end of the text too: those lay out all of it.
  const bool needsWholeText =
      mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingMiddle;
  std::size_t laidOut = needsWholeText ? text.size() : characterBoundary(text, firstLaidOutBytes(label, bounds));
  std::vector<LineExtent> lines;
  std::size_t allowed = 1;
  for (;;) {
    if (mended.empty() &&
        !g_utf8_validate(text.data(), static_cast<gssize>(laidOut), nullptr)) {
      // Byte ranges would no longer match the mended text: it is drawn in the label's style.
      gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
      mended = valid;
      g_free(valid);
      text = mended;
      laidOut = needsWholeText ? text.size() : characterBoundary(text, laidOut);
    }
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(laidOut));
    if (attributed && mended.empty()) {
      AttrList attributes = runAttributes(pango, *attributed, laidOut);
      pango_layout_set_attributes(layout.get(), attributes.get());
    }
    lines = lineExtents(layout.get());
    if (laidOut == text.size()) {
      allowed = shownLineCount(lines, lines.size(), heightLimit, numberOfLines);
      break;
    }
    const std::size_t wholeLines = lines.size() - 1;
    allowed = shownLineCount(lines, wholeLines, heightLimit, numberOfLines);
    if (wholeLines > allowed) break;
    // A first line that runs on far past the label's edge is cut there whatever follows.
    if (singleUnwrappedLine && lines.front().logical.width > 2 * std::max(widthLimit, 1)) break;
    laidOut = characterBoundary(
        text, nextLaidOutBytes(lines, wholeLines, laidOut, heightLimit, numberOfLines));
  }
  if (truncating && allowed < lines.size()) {
    // The last shown line is ellipsized with the rest of its paragraph after it, and shows
    // as much of that rest's start as fits. The rest up to the end of the first hidden line
    // is already wider than the label (greedy breaking put that line's first word on a line
    // of its own), so the text of a part past it changes nothing but pango's work, which
    // grows with the square of the rest's runs: it is left out. (A text laid out whole is
    // short and keeps it.)
    if (laidOut < text.size()) {
      const PangoLayoutLine* firstHidden = lines[allowed].line;
      laidOut = static_cast<std::size_t>(firstHidden->start_index + firstHidden->length);
      pango_layout_set_text(layout.get(), text.data(), static_cast<int>(laidOut));
      if (attributed && mended.empty()) {
        AttrList attributes = runAttributes(pango, *attributed, laidOut);
        pango_layout_set_attributes(layout.get(), attributes.get());
      }
    }
    pango_layout_set_ellipsize(layout.get(),
                               mode == NSLineBreakByTruncatingHead     ? PANGO_ELLIPSIZE_START
                               : mode == NSLineBreakByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                       : PANGO_ELLIPSIZE_END);
    // Pango's line limit counts per paragraph, its height limit across them; the line
    // limit ellipsizes exactly, so it is used where the text is one paragraph. Decided on
    // the whole text, so that a part is laid out the way the whole would be.
    const bool oneParagraph =
        pango_layout_get_line_count(layout.get()) > 0 && !hasParagraphSeparator(text);
    if (oneParagraph) {
      pango_layout_set_height(layout.get(), -static_cast<int>(allowed));
    } else {
      const PangoRectangle& last = lines[allowed - 1].logical;
      pango_layout_set_height(layout.get(), last.y + last.height);
    }
    lines = lineExtents(layout.get());
  }
  std::size_t shown = std::min(allowed, lines.size());
  // Whatever pango still laid out past the allowed lines is left out.
  const LineExtent& lastShownLine = lines[shown - 1];
  const auto end = static_cast<std::size_t>(lastShownLine.line->start_index) +
                   static_cast<std::size_t>(lastShownLine.line->length);
  const std::size_t textEnd =
      text.find_last_not_of("\n\r") == std::string_view::npos ? 0 : text.find_last_not_of("\n\r") + 1;
  bool truncated = pango_layout_is_ellipsized(layout.get()) != FALSE || end < textEnd ||
                   (singleUnwrappedLine && lines.front().logical.width > widthLimit);

  LabelLayout result;
  if (text.empty()) shown = 0;  // pango keeps one empty line; UIKit shows none
  if (shown == 0) {
    result.layout = std::move(layout);
    return result;
  }
  const PangoRectangle& lastShown = lines[shown - 1].logical;
  result.textHeight = toPoints(lastShown.y + lastShown.height);
  int left = std::numeric_limits<int>::max();
  int right = std::numeric_limits<int>::min();
  for (std::size_t i = 0; i < shown; ++i) {
    left = std::min(left, lines[i].logical.x);
    right = std::max(right, lines[i].logical.x + lines[i].logical.width);
  }
  result.left = toPoints(left);
  result.right = toPoints(right);
  result.layout = std::move(layout);
  result.lines = std::move(lines);
  result.shown = shown;
  result.truncated = truncated;
  return result;
}

void drawLabel(cairo_t* context, const UILabel& label, UIRenderReport* report) {
  const CGRect bounds = label.bounds();
  if (!(bounds.size.width > 0.0) || !(bounds.size.height > 0.0)) return;
  const LabelLayout text = layoutLabel(context, label, bounds.size);
  // UIKit centres the text's lines in the label's height.
  const double top = std::max(0.0, (bounds.size.height - text.textHeight) / 2.0);

  cairo_save(context);
  cairo_rectangle(context, 0.0, 0.0, bounds.size.width, bounds.size.height);
  cairo_clip(context);
  setSourceColor(context, *label.textColor());
  for (std::size_t i = 0; i < text.shown; ++i) {
    cairo_move_to(context, toPoints(text.lines[i].logical.x),
                  top + toPoints(text.lines[i].baseline));
    pango_cairo_show_layout_line(context, text.lines[i].line);
  }
  cairo_restore(context);

  UILabelDrawing drawing;
  drawing.label = &label;
  drawing.linesDrawn = text.shown;
  drawing.truncated = text.truncated;
  drawing.textFrame = CGRectMake(text.left, top, text.right - text.left, text.textHeight);
  report->labels.push_back(drawing);
}

// Where a picture of `size` points goes in a view of `bounds` for `mode`.
CGRect pictureFrame(UIViewContentMode mode, CGSize size, CGRect bounds) {
  const double width = bounds.size.width;
  const double height = bounds.size.height;
  switch (mode) {
    case UIViewContentModeScaleAspectFit:
    case UIViewContentModeScaleAspectFill: {
      const double sx = width / size.width;
      const double sy = height / size.height;
      const double s =
          mode == UIViewContentModeScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
      const double w = size.width * s;
      const double h = size.height * s;
      return CGRectMake((width - w) / 2.0, (height - h) / 2.0, w, h);
    }
    case UIViewContentModeCenter:
      return CGRectMake((width - size.width) / 2.0, (height - size.height) / 2.0, size.width,
                        size.height);
    case UIViewContentModeTop:
      return CGRectMake((width - size.width) / 2.0, 0.0, size.width, size.height);
    case UIViewContentModeBottom:
      return CGRectMake((width - size.width) / 2.0, height - size.height, size.width, size.height);
    case UIViewContentModeLeft:
      return CGRectMake(0.0, (height - size.height) / 2.0, size.width, size.height);
    case UIViewContentModeRight:
      return CGRectMake(width - size.width, (height - size.height) / 2.0, size.width, size.height);
    case UIViewContentModeTopLeft:
      return CGRectMake(0.0, 0.0, size.width, size.height);
    case UIViewContentModeTopRight:
      return CGRectMake(width - size.width, 0.0, size.width, size.height);
    case UIViewContentModeBottomLeft:
      return CGRectMake(0.0, height - size.height, size.width, size.height);
    case UIViewContentModeBottomRight:
      return CGRectMake(width - size.width, height - size.height, size.width, size.height);
    case UIViewContentModeScaleToFill:
    case UIViewContentModeRedraw:
      break;
  }
  return bounds;
}

// How many device pixels one unit of the context's user space covers, along x and y.
std::pair<double, double> deviceScale(cairo_t* context) {
  double xx = 1.0, xy = 0.0, yx = 0.0, yy = 1.0;
  cairo_user_to_device_distance(context, &xx, &xy);
  cairo_user_to_device_distance(context, &yx, &yy);
  return {std::hypot(xx, xy), std::hypot(yx, yy)};
}

int wholePixels(double pixels) {
  const double whole = std::ceil(pixels - 1e-6);
  return static_cast<int>(std::clamp(whole, 1.0, static_cast<double>(kUIRenderMaxPixels)));
}

// Draws a vector picture over `frame` from its vectors, at the context's resolution, into a
// surface of its own that covers what the clip leaves of it: whatever the document does
// to that surface's context (a degenerate matrix sets an error there for good) stays off
// the context the rest of the views are drawn into. Nothing when that area is above the
// pixel bound.
std::optional<bool> drawVectorApart(cairo_t* context, PictureFile& picture, const CGRect& frame,
                                    std::shared_ptr<NSError>* error) {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  cairo_clip_extents(context, &x1, &y1, &x2, &y2);
  double left = std::numeric_limits<double>::max();
  double top = std::numeric_limits<double>::max();
  double right = std::numeric_limits<double>::lowest();
  double bottom = std::numeric_limits<double>::lowest();
  for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
    cairo_user_to_device(context, &x, &y);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  const double originX = std::floor(left);
  const double originY = std::floor(top);
  const double width = std::ceil(right) - originX;
  const double height = std::ceil(bottom) - originY;
  if (!(width >= 1.0) || !(height >= 1.0)) return true;  // nothing of it shows
  if (width * height > static_cast<double>(kPictureDecodeMaxPixels)) return std::nullopt;
  CairoSurface area(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                               static_cast<int>(height)));
  if (cairo_surface_status(area.get()) != CAIRO_STATUS_SUCCESS) {
    setError(error, NSError::errorWithDomain(kPictureFileErrorDomain, ENOMEM,
                                             "the picture cannot be held in memory"));
    return false;
  }
  CairoContext apart(cairo_create(area.get()));
  cairo_matrix_t userToDevice;
  cairo_get_matrix(context, &userToDevice);
  cairo_translate(apart.get(), -originX, -originY);
  cairo_transform(apart.get(), &userToDevice);
  if (!picture.drawVector(apart.get(), frame, error)) return false;
  apart.reset();
  cairo_surface_flush(area.get());
  cairo_save(context);
  cairo_identity_matrix(context);
  cairo_set_source_surface(context, area.get(), originX, originY);
  cairo_paint(context);
  cairo_restore(context);
  return true;
}

// Draws `picture` stretched over `frame`, decoded for the frame's size in device pixels.
bool drawPicture(cairo_t* context, PictureFile& picture, const UIImage& image, const CGRect& frame,
                 std::shared_ptr<NSError>* error) {
  const auto [scaleX, scaleY] = deviceScale(context);
  const int drawnWidth = wholePixels(frame.size.width * scaleX);
  const int drawnHeight = wholePixels(frame.size.height * scaleY);
  if (picture.isVector() && image.preservesVectorRepresentation()) {
    if (auto drawn = drawVectorApart(context, picture, frame, error)) return *drawn;
    // A drawn area above the pixel bound: the document is rasterised within it below.
  }
  int width = drawnWidth;
  int height = drawnHeight;
  if (picture.isVector()) {
    // Without its vector form the picture is the bitmap Xcode makes of it, the document's
    // own size at the screen's scale: drawn larger, it is that bitmap enlarged. Drawn
    // smaller, rasterising at the drawn size gives what shrinking it would.
    const CGSize natural = picture.naturalSize();
    width = std::min(width, wholePixels(natural.width * scaleX));
    height = std::min(height, wholePixels(natural.height * scaleY));
    const double pixels = static_cast<double>(width) * height;
    if (pixels > static_cast<double>(kPictureDecodeMaxPixels)) {
      const double shrink = std::sqrt(static_cast<double>(kPictureDecodeMaxPixels) / pixels);
      width = std::max(1, static_cast<int>(std::floor(width * shrink)));
      height = std::max(1, static_cast<int>(std::floor(height * shrink)));
    }
  }
  CairoSurface pixels = picture.decode(width, height, error);
  if (!pixels) return false;
  const double pixelWidth = cairo_image_surface_get_width(pixels.get());
  const double pixelHeight = cairo_image_surface_get_height(pixels.get());
  cairo_save(context);
  cairo_translate(context, frame.origin.x, frame.origin.y);
  cairo_scale(context, frame.size.width / pixelWidth, frame.size.height / pixelHeight);
  cairo_set_source_surface(context, pixels.get(), 0.0, 0.0);
  // Padding, not transparency, beyond the picture's edge: scaled edge pixels stay opaque.
  cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
  cairo_paint(context);
  cairo_restore(context);
  return true;
}

void drawImageView(cairo_t* context, const UIImageView& view, UIRenderReport* report) {
  const std::shared_ptr<const UIImage>& image = view.image();
  const CGRect bounds = view.bounds();
  if (!image || !(bounds.size.width > 0.0) || !(bounds.size.height > 0.0)) return;
  std::shared_ptr<NSError> error;
  const auto notDrawn = [&] {
    report->problems.push_back("the image view's picture \"" + image->assetName() +
                               "\" is not drawn: " + error->localizedDescription());
  };
  std::unique_ptr<PictureFile> picture =
      openPictureFile(image->filePath(), kEveryPictureFormat, &error);
  if (!picture) {
    notDrawn();
    return;
  }
  // The picture's size in points: a bitmap's pixels at its scale, a document's own size.
  const CGSize natural = picture->naturalSize();
  const double scale = image->scale() > 0.0 ? image->scale() : 1.0;
  const CGSize size = picture->isVector() ? natural
                                          : CGSize{natural.width / scale, natural.height / scale};
  const CGRect frame = pictureFrame(view.contentMode(), size, bounds);
  // Less than a millionth of a point shows nothing, and would make no invertible matrix.
  if (!(frame.size.width >= 1e-6) || !(frame.size.height >= 1e-6) ||
      !std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y) ||
      !std::isfinite(frame.size.width) || !std::isfinite(frame.size.height)) {
    return;
  }

  cairo_save(context);
  cairo_rectangle(context, 0.0, 0.0, bounds.size.width, bounds.size.height);
  cairo_clip(context);
  cairo_rectangle(context, frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
  cairo_clip(context);
  // A template is the picture's shape, its alpha, filled with the view's tint.
  const bool asTemplate = image->drawsAsTemplate();
  if (asTemplate) cairo_push_group(context);
  const bool drawn = drawPicture(context, *picture, *image, frame, &error);
  if (asTemplate) {
    cairo_pattern_t* shape = cairo_pop_group(context);
    if (drawn) {
      setSourceColor(context, *view.tintColor());
      cairo_mask(context, shape);
    }
    cairo_pattern_destroy(shape);
  }
  cairo_restore(context);
  if (!drawn) notDrawn();
}

std::shared_ptr<NSError> renderError(std::string_view what) {
  return NSError::errorWithDomain(kPictureFileErrorDomain, EINVAL, what);
}

}  // namespace

const UILabelDrawing* UIRenderReport::drawingOf(const UILabel& label) const {
  for (const UILabelDrawing& drawing : labels) {
    if (drawing.label == &label) return &drawing;
  }
  return nullptr;
}

bool UIRenderReport::wasTruncated(const UILabel& label) const {
  const UILabelDrawing* drawing = drawingOf(label);
  return drawing != nullptr && drawing->truncated;
}

void UIDrawView(cairo_t* context, const UIView& view, UIRenderReport* report) {
  // A view at alpha 0 is drawn as nothing, like a hidden one.
  if (view.isHidden() || !(view.alpha() > 0.0)) return;
  cairo_save(context);
  cairo_translate(context, view.frame().origin.x, view.frame().origin.y);
  const CGRect bounds = view.bounds();
  // A translucent view and its subviews are composited as one layer, as UIKit does, so
  // that a subview over its superview's background does not show it through twice.
  const bool translucent = view.alpha() < 1.0;
  if (translucent) cairo_push_group(context);
  if (view.clipsToBounds()) {
    cairo_rectangle(context, 0.0, 0.0, bounds.size.width, bounds.size.height);
    cairo_clip(context);
  }
  if (const std::shared_ptr<const UIColor>& background = view.backgroundColor()) {
    setSourceColor(context, *background);
    cairo_rectangle(context, 0.0, 0.0, bounds.size.width, bounds.size.height);
    cairo_fill(context);
  }
  if (const auto* label = dynamic_cast<const UILabel*>(&view)) {
    drawLabel(context, *label, report);
  } else if (const auto* imageView = dynamic_cast<const UIImageView*>(&view)) {
    drawImageView(context, *imageView, report);
  }
  for (const std::shared_ptr<UIView>& subview : view.subviews()) {
    UIDrawView(context, *subview, report);
  }
  if (translucent) {
    cairo_pop_group_to_source(context);
    cairo_paint_with_alpha(context, view.alpha());
  }
  cairo_restore(context);
}

CGSize UILabelSizeThatFits(const UILabel& label, CGSize size) {
  if (!(size.width > 0.0) || !(size.height > 0.0)) return CGSize{};
  // Layout needs a context but draws nothing: a one-pixel surface does.
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  CairoContext context(cairo_create(surface.get()));
  const LabelLayout text = layoutLabel(context.get(), label, size);
  return CGSize{std::min(size.width, std::max(0.0, text.right)), text.textHeight};
}

bool UIRenderedPicture::writePNG(const std::filesystem::path& file,
                                 std::shared_ptr<NSError>* error) const {
  return writePNGFile(surface.get(), file, error);
}

std::optional<UIRenderedPicture> UIRenderView(const UIView& root, double scale,
                                              std::shared_ptr<NSError>* error) {
  const CGSize size = root.frame().size;
  // A size that is a whole number of pixels up to rounding noise is that number.
  const auto pixels = [scale](double points) {
    const double exact = points * scale;
    return std::isfinite(exact) ? std::ceil(exact - 1e-6) : 0.0;
  };
  const double width = pixels(size.width);
  const double height = pixels(size.height);
  if (!(scale > 0.0) || !(width >= 1.0) || !(height >= 1.0) || width > kUIRenderMaxPixels ||
      height > kUIRenderMaxPixels) {
    setError(error, renderError("the root view of " + std::to_string(size.width) + " x " +
                                std::to_string(size.height) + " points at " +
                                std::to_string(scale) + "x cannot be drawn: a picture is 1 to " +
                                std::to_string(kUIRenderMaxPixels) + " pixels a side"));
    return std::nullopt;
  }
  UIRenderedPicture picture;
  picture.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                   static_cast<int>(height)));
  if (cairo_surface_status(picture.surface.get()) != CAIRO_STATUS_SUCCESS) {
    setError(error, renderError("the picture cannot be held in memory"));
    return std::nullopt;
  }
  CairoContext context(cairo_create(picture.surface.get()));
  cairo_scale(context.get(), scale, scale);
  cairo_translate(context.get(), -root.frame().origin.x, -root.frame().origin.y);
  UIDrawView(context.get(), root, &picture.report);
  context.reset();
  cairo_surface_flush(picture.surface.get());
  return picture;
}

}  // namespace platform
