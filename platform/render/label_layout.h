// File: platform/render/label_layout.h
//
// Private to platform_render: a UILabel's text laid out with pango the way UIKit lays it
// out in the label's bounds (wrapping, line count, truncation, the lines that fit). The
// renderer draws the lines it gives (view_renderer.cc) and UILabelSizeThatFits measures
// them; nothing outside platform/render includes it.
//
// Thread contract: none of its own; a layout belongs to the cairo context it was made
// for, and is used on that context's thread.

#pragma once

#include <cairo.h>
#include <glib-object.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_label.h"

namespace platform {

struct GObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
using PangoLayoutHandle = std::unique_ptr<PangoLayout, GObjectRelease>;

inline double toPoints(int pangoUnits) { return static_cast<double>(pangoUnits) / PANGO_SCALE; }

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
  double textHeight = 0.0;  // points, from the first shown line's top
  double left = 0.0;        // points: the shown lines' horizontal extent
  double right = 0.0;
};

LabelLayout layoutLabel(cairo_t* context, const UILabel& label, CGSize bounds);

}  // namespace platform
