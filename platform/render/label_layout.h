// File: platform/render/label_layout.h
//
// Private to platform_render: a UILabel's text laid out with pango the way UIKit lays it
// out in the label's bounds (wrapping, line count, truncation, the lines that fit). The
// renderer draws the lines it gives (view_renderer.cc) and UILabelSizeThatFits measures
// them; nothing outside platform/render includes it.
//
// Thread contract: none of its own; a layout is used on the thread that made it (its
// fonts come from that thread's font map).

#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/render/drawn_font.h"
#include "platform/render/label_cut.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_label.h"

namespace platform {

struct GObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
using PangoLayoutHandle = std::unique_ptr<PangoLayout, GObjectRelease>;

inline double toPoints(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

// One line's place. Its horizontal extent is pango's; its height and baseline are those
// of the fonts the text asks for (the label's, an attributed run's) with their line
// heights, so that a character drawn from a fallback font (an emoji, a Hangul syllable)
// whose font is taller does not make its line taller, as on the device.
struct LineExtent {
  PangoLayoutLine* line;  // owned by the layout
  PangoRectangle logical;
  int baseline;
};


// A label's text laid out in `bounds` (the label's own, or the space sizeThatFits asks
// about): the lines that are shown and whether the text was cut.
struct LabelLayout {
  PangoLayoutHandle layout;
  std::vector<LineExtent> lines;  // shown first; lines past `shown` are left out
  std::size_t shown = 0;
  bool truncated = false;
  UILabelCut cut = UILabelCut::kNone;
  // The text the shown lines show, ending with the ellipsis character where one was drawn.
  std::string shownText;
  // The characters of the shown lines that no installed font has (pango drew its
  // unknown-glyph box for them), each once, in the order they were first met.
  std::vector<char32_t> missingCharacters;
  // The fonts that drew glyphs of the shown lines (UILabelDrawing::fonts).
  std::vector<UIDrawnFont> fonts;
  // The room the last shown line leaves in the label's width (points), and whether that
  // line is the last the label can show (its numberOfLines): a wider font would cut it
  // there, where a label of more lines would take another. 0 and false when cut or empty.
  double room = 0.0;
  bool lastLineAllowed = false;
  double textHeight = 0.0;  // points, from the first shown line's top
  double left = 0.0;        // points: the shown lines' horizontal extent
  double right = 0.0;
};

// The layout is in points and does not depend on the scale it is drawn at: draw its lines
// with pango_cairo_show_layout_line on any context.
LabelLayout layoutLabel(const UILabel& label, CGSize bounds);

}  // namespace platform
