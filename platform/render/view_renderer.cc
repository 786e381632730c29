// File: platform/render/view_renderer.cc

#include "platform/render/view_renderer.h"

#include <glib-object.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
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

AttrList runAttributes(PangoContext* pango, const NSAttributedString& text) {
  AttrList list(pango_attr_list_new());
  for (const NSAttributeRun& run : text.attributeRuns()) {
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
      if (auto height = lineHeight(pango, *runFont, *attributes.paragraphStyle)) {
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
  const std::string text = attributed ? attributed->string() : label.text().value_or("");
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    if (attributed) {
      AttrList attributes = runAttributes(pango, *attributed);
      pango_layout_set_attributes(layout.get(), attributes.get());
    }
  } else {
    // Byte ranges would no longer match the mended text: it is drawn in the label's style.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout.get(), valid, -1);
    g_free(valid);
  }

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
  // One line that is not truncated does not wrap: it runs on and is cut at the bounds.
  const bool singleUnwrappedLine = numberOfLines == 1 && !truncating;
  pango_layout_set_width(layout.get(), singleUnwrappedLine ? -1 : widthLimit);
  pango_layout_set_wrap(layout.get(),
                        mode == NSLineBreakByCharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);

  // How many lines the label shows: those that fit whole in its height (the first one
  // always), and no more than numberOfLines. Measured on the whole text first.
  std::vector<LineExtent> lines = lineExtents(layout.get());
  const int heightLimit = toPangoUnits(bounds.height);
  std::size_t allowed = 1;
  while (allowed < lines.size() &&
         lines[allowed].logical.y + lines[allowed].logical.height <= heightLimit) {
    ++allowed;
  }
  if (numberOfLines > 0) allowed = std::min(allowed, static_cast<std::size_t>(numberOfLines));

  if (truncating && allowed < lines.size()) {
    pango_layout_set_ellipsize(layout.get(),
                               mode == NSLineBreakByTruncatingHead     ? PANGO_ELLIPSIZE_START
                               : mode == NSLineBreakByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                       : PANGO_ELLIPSIZE_END);
    // Pango's line limit counts per paragraph, its height limit across them; the line
    // limit ellipsizes exactly, so it is used where the text is one paragraph.
    const bool oneParagraph = pango_layout_get_line_count(layout.get()) > 0 &&
                              text.find_first_of("\n\r") == std::string::npos &&
                              text.find("\u2029") == std::string::npos &&
                              text.find("\u2028") == std::string::npos;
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
      text.find_last_not_of("\n\r") == std::string::npos ? 0 : text.find_last_not_of("\n\r") + 1;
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

// Draws `picture` stretched over `frame`, decoded for the frame's size in device pixels.
bool drawPicture(cairo_t* context, PictureFile& picture, const UIImage& image, const CGRect& frame,
                 std::shared_ptr<NSError>* error) {
  const auto [scaleX, scaleY] = deviceScale(context);
  const int drawnWidth = wholePixels(frame.size.width * scaleX);
  const int drawnHeight = wholePixels(frame.size.height * scaleY);
  if (picture.isVector() && image.preservesVectorRepresentation()) {
    return picture.drawVector(context, frame, error);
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
