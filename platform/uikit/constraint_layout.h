// File: platform/uikit/constraint_layout.h
//
// Lays a tree of views out at a new size of its root from the constraints its views keep
// (platform/uikit/ns_layout_constraint.h), as Auto Layout would for the forms interface
// files use most, exactly:
//   - an edge or centre pinned to the superview's edge or centre, its layout margins or its
//     safe area, with a constant (either item first);
//   - a fixed width or height (a constant rule);
//   - a width or height equal to another view's (the superview's or a sibling's) times a
//     multiplier, plus a constant;
//   - an aspect ratio (a view's width as a multiple of its own height, or the reverse);
//   - spacing and alignment between siblings: an edge or centre of one at another's, plus
//     a constant.
// Each rule must be an active, required (priority 1000) equality. Any other constraint (an
// inequality, a lower priority, a baseline, items that are neither superview nor sibling,
// the older top and bottom layout guides) is not followed: it is reported by its
// description, and a view that only such rules would place keeps its stored frame.
//
// Where the rules followed leave a view's size open (a label that Auto Layout would size
// by its text), the view keeps its stored size, and where they leave its place open, its
// stored place: so that at the interface file's own size the frames are exactly the stored
// ones. A view that translatesAutoresizingMaskIntoConstraints follows its autoresizing mask
// instead: the change of its superview's size goes to its flexible margins and size, in
// proportion to their stored lengths (in equal parts when all are 0).
//
// Safe area: a content extension's view lies on a notification platter, away from the
// screen's edges, so its safe area is its bounds. The layout margins guide is the bounds
// inset by the view's layoutMargins. Leading and trailing are left and right (a
// left-to-right language).
//
// Callers: the content host, after it gives the root its device frame and before the
// extension sees a notification. Main thread, like every view.

#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_view.h"

namespace platform {

struct UILayoutReport {
  // Descriptions of the constraints that were not followed, in tree order:
  //   "titleLabel.lastBaseline == UIView.bottom - 8 (identifier \"pin\")"
  std::vector<std::string> notFollowed;
};

// How a report names a view: the caller's name for it (an outlet), else its class name.
using UILayoutViewName = std::function<std::string(const UIView&)>;

// Gives `root` the frame `rootFrame` and lays out its tree. The stored frames are the
// ones the views hold on entry.
UILayoutReport UILayoutViewTree(UIView& root, CGRect rootFrame, const UILayoutViewName& nameOf = {});

}  // namespace platform
