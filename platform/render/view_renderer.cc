// File: platform/render/view_renderer.cc

#include "platform/render/view_renderer.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/render/color_conversion.h"
#include "platform/render/label_layout.h"
#include "platform/uikit/ui_image_view.h"

namespace platform {
namespace {

// Colours keep the catalogue's space; the picture is sRGB.
void setSourceColor(cairo_t* context, const UIColor& color) {
  const auto rgba = sRGBComponentsForDrawing(color);
  cairo_set_source_rgba(context, rgba[0], rgba[1], rgba[2], rgba[3]);
}

void drawLabel(cairo_t* context, const UILabel& label, UIRenderReport* report) {
  const CGRect bounds = label.bounds();
  if (!(bounds.size.width > 0.0) || !(bounds.size.height > 0.0)) return;
  const LabelLayout text = layoutLabel(label, bounds.size);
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
  drawing.cutBy = text.cut;
  drawing.shown = text.shownText;
  drawing.missingCharacters = text.missingCharacters;
  drawing.fonts = text.fonts;
  drawing.textFrame = CGRectMake(text.left, top, text.right - text.left, text.textHeight);
  drawing.room = text.room;
  drawing.lastLineAllowed = text.lastLineAllowed;
  drawing.width = bounds.size.width;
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
  CairoSurface pixels = decodeKeptPicture(picture, width, height, error);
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
  const LabelLayout text = layoutLabel(label, size);
  return CGSize{std::min(size.width, std::max(0.0, text.right)), text.textHeight};
}

int UIRenderedPicture::pixelWidth() const { return cairo_image_surface_get_width(surface.get()); }

int UIRenderedPicture::pixelHeight() const { return cairo_image_surface_get_height(surface.get()); }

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
