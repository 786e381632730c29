// File: platform/render/view_renderer.h
//
// The host's renderer: draws a tree of views the way the device's screen shows it, from
// the views' own state, with cairo and pango. It is how a campaign author sees the expanded
// view without a device (ExpandedViewExtension --render) and how the banner tool draws a
// notification.
//
// What is drawn, back to front, for every view that is not hidden:
//   - the background colour over the view's bounds;
//   - a UIImageView's picture (the file UIImage names: PNG, JPEG, HEIF, PDF or SVG), placed
//     as the view's contentMode says (scale to fill, aspect fit, aspect fill, centre, the
//     edges and corners at the picture's own size in points: a bitmap's pixels at its
//     scale, a document's own size) and cut at the view's bounds. It is decoded for the
//     size it is drawn at (platform/render/pictures/picture_file.h); a PDF or SVG that preserves its
//     vector representation is drawn from its vectors at that size, one that does not is
//     the bitmap of its own size at the screen's scale, enlarged or shrunk. A template
//     picture (UIImage::drawsAsTemplate) is its alpha filled with the view's tintColor;
//   - a UILabel's text, cut at the label's bounds: plain text in the label's font and
//     textColor; attributed text with each run's font, foreground colour and paragraph
//     line heights (a run without a font or colour takes the label's). Fonts are the
//     installed substitutes of the device faces (platform/render/font_substitute.h). The
//     text wraps at the label's width; numberOfLines (0: as many as the height holds) and
//     the lineBreakMode decide what is shown: the truncating modes end the last shown line
//     in an ellipsis (at the tail, the head or the middle), word and character wrapping and
//     clipping show the lines that fit whole and leave the rest out. As UIKit does, the
//     shown lines are centred vertically in the label.
//   - the subviews, in order.
// The views themselves are only read: rendering changes nothing that the extension sees.
//
// UIView has no clipsToBounds here: every view's content is cut at its own bounds (which
// is what the interface file's views need), its subviews are not.
//
// Sizes: a picture is the root view's frame size times the scale (2 for a Retina screen:
// 375 x 300 points give 750 x 600 pixels).
//
// Callers: the content extension host after the last notification, the banner tool. On
// one thread at a time (pango's font map is per thread); the views are the main thread's.
//
// Example:
//   std::shared_ptr<platform::NSError> error;
//   auto picture = platform::UIRenderView(*controller->view(), platform::kUIScreenScale, &error);
//   if (picture && picture->report.wasTruncated(*contentLabel)) { /* the body was cut */ }
//   if (!picture || !picture->writePNG("expanded.png", &error)) { /* say why */ }

#pragma once

#include <cairo.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/render/drawn_font.h"
#include "platform/render/label_cut.h"
#include "platform/render/pictures/picture_file.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_view.h"

namespace platform {

// Pixels per point of the screen the pictures are drawn for.
inline constexpr double kUIScreenScale = 2.0;
// The largest picture side in pixels (cairo's own limit for an image surface).
inline constexpr int kUIRenderMaxPixels = 32767;

// How one label's text came out.
struct UILabelDrawing {
  const UILabel* label = nullptr;  // not owned: identifies the label while its tree lives
  std::size_t linesDrawn = 0;
  // The text did not all fit: lines were left out, a line ended in an ellipsis, or a
  // single line ran past the label's width.
  bool truncated = false;
  UILabelCut cutBy = UILabelCut::kNone;
  // The text of the drawn lines, to and with the ellipsis ("\u2026") where one was drawn;
  // invalid UTF-8 of the label's text is drawn, and given here, as U+FFFD.
  std::string shown;
  // The characters of the drawn lines that no installed font has (pango's unknown-glyph
  // box was drawn for them), each once, in the order first drawn.
  std::vector<char32_t> missingCharacters;
  // The fonts whose glyphs the drawn lines show (not those of runs pango drew only as
  // unknown-glyph boxes), each once, in the order first drawn.
  std::vector<UIDrawnFont> fonts;
  // Where the drawn lines stand, in the label's own coordinates (points).
  CGRect textFrame;
  // Of a text that was not cut: the room its last drawn line leaves in the label's width
  // (points), and whether that line is the last the label's numberOfLines allows.
  double room = 0.0;
  bool lastLineAllowed = false;
  double width = 0.0;  // the label's width (points)
};

struct UIRenderReport {
  // In drawing order; only labels that were drawn (not hidden, with an area).
  std::vector<UILabelDrawing> labels;
  // What could not be drawn as the views say (a picture file that is missing or broken);
  // the rest was drawn without it.
  std::vector<std::string> problems;

  // The drawing of `label`, or null when it was not drawn.
  [[nodiscard]] const UILabelDrawing* drawingOf(const UILabel& label) const;
  // Whether `label` was drawn and its text was cut.
  [[nodiscard]] bool wasTruncated(const UILabel& label) const;
};

// Draws `view` (its frame in the context's current user space, in points) and its
// subviews into `context`, adding to `report`. The context's state is restored after.
void UIDrawView(cairo_t* context, const UIView& view, UIRenderReport* report);

// sizeThatFits: the size the label's text takes when laid out in at most `size` points,
// as its numberOfLines and lineBreakMode allow (the height of the lines it would show).
[[nodiscard]] CGSize UILabelSizeThatFits(const UILabel& label, CGSize size);

struct UIRenderedPicture {
  CairoSurface surface;  // ARGB32, premultiplied, as cairo keeps it
  UIRenderReport report;

  // The picture's size in pixels, as its render report gives it.
  [[nodiscard]] int pixelWidth() const;
  [[nodiscard]] int pixelHeight() const;

  // Writes the picture as PNG. False with an error of kPictureFileErrorDomain naming the
  // file and the system's reason.
  [[nodiscard]] bool writePNG(const std::filesystem::path& file,
                              std::shared_ptr<NSError>* error) const;
};

// Draws `root` and its tree into a new picture of root's frame size times `scale`, the
// root at the picture's origin. Absent with an error when the size has no pixels or is
// above kUIRenderMaxPixels a side.
[[nodiscard]] std::optional<UIRenderedPicture> UIRenderView(const UIView& root, double scale,
                                                            std::shared_ptr<NSError>* error);

}  // namespace platform
