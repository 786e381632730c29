// File: platform/render/label_cut.h
//
// UILabelCut: why a label's text did not all show, as the label's layout finds it
// (label_layout.h) and the render report gives it (view_renderer.h). Its own header so
// that the layout, which the renderer draws from, need not see the renderer.
//
// Thread contract: a plain value.
//
// Example:
//   if (drawing.cutBy == platform::UILabelCut::kEllipsis) ...

#pragma once

namespace platform {

// Its last shown line ends in an ellipsis, its numberOfLines was reached (or its one line
// ran past its width), or its height held no more lines.
enum class UILabelCut { kNone, kEllipsis, kLineLimit, kHeight };

}  // namespace platform
