// File: platform/render/notification_banner.cc

#include "platform/render/notification_banner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/render/notification_parts.h"
#include "platform/render/pictures/picture_file.h"
#include "platform/render/pictures/video_frame.h"
#include "platform/uikit/ns_attributed_string.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_color.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_view.h"

namespace platform {
namespace {

constexpr double kScreenMargin = 8.0;
constexpr double kCardRadius = 18.0;
constexpr double kPadding = 12.0;
constexpr double kIconSide = 38.0;
constexpr double kIconRadius = 9.0;
constexpr double kThumbnailSide = 44.0;
constexpr double kThumbnailRadius = 8.0;
constexpr double kGap = 10.0;
constexpr double kTextSize = 15.0;
constexpr double kTimeSize = 13.0;
constexpr double kLineHeight = 20.0;
constexpr long kBodyLines = 4;

enum class AttachmentKind { kImage, kAudio, kVideo, kOther };

AttachmentKind kindOfType(std::string_view type) {
  constexpr std::string_view kImages[] = {"public.jpeg", "public.png", "com.compuserve.gif"};
  constexpr std::string_view kAudio[] = {"public.mp3", "com.apple.m4a-audio",
                                         "com.microsoft.waveform-audio", "public.aiff-audio"};
  constexpr std::string_view kVideo[] = {"public.mpeg-4", "com.apple.m4v-video",
                                         "com.apple.quicktime-movie", "public.mpeg", "public.avi"};
  const auto among = [type](std::span<const std::string_view> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  if (among(kImages)) return AttachmentKind::kImage;
  if (among(kAudio)) return AttachmentKind::kAudio;
  if (among(kVideo)) return AttachmentKind::kVideo;
  return AttachmentKind::kOther;
}

std::shared_ptr<UILabel> makeLabel(const std::string& text, std::string_view face, double size,
                                   const std::shared_ptr<UIColor>& color, long lines) {
  return makeNotificationLabel(text, face, size, kLineHeight, color, lines);
}

// A grey tile with a mark in its middle, for an attachment without a picture to show.
void drawTile(cairo_t* context, const CGRect& rect, const std::string& mark,
              UIRenderReport* report) {
  addRoundedRectangle(context, rect, kThumbnailRadius);
  cairo_set_source_rgb(context, 0.82, 0.82, 0.84);
  cairo_fill(context);
  auto label =
      makeLabel(mark, kNotificationTitleFace, kTextSize, UIColor::colorWithRed(0.3, 0.3, 0.32, 1.0), 1);
  label->setFrame(rect);
  label->setTextAlignment(NSTextAlignmentCenter);
  UIDrawView(context, *label, report);
}

// The thumbnail's size in device pixels.
std::pair<int, int> pixelsOf(cairo_t* context, const CGRect& rect) {
  double width = rect.size.width;
  double height = rect.size.height;
  cairo_user_to_device_distance(context, &width, &height);
  return {std::max(1, static_cast<int>(std::ceil(std::abs(width) - 1e-6))),
          std::max(1, static_cast<int>(std::ceil(std::abs(height) - 1e-6)))};
}

// A picture attachment decoded for `pixels`: aspect fill covers the square.
CairoSurface thumbnailPicture(const std::filesystem::path& path, std::pair<int, int> pixels,
                              std::shared_ptr<NSError>* error) {
  auto file = openPictureFile(path, kAttachmentPictureFormats, error);
  if (!file) return nullptr;
  const CGSize natural = file->naturalSize();
  const double cover = std::max(pixels.first / natural.width, pixels.second / natural.height);
  return decodeKeptPicture(*file, static_cast<int>(std::ceil(natural.width * cover)),
                           static_cast<int>(std::ceil(natural.height * cover)), error);
}

// Why the attachment is not drawn, without its file's name, which is the download's own.
std::string problemWithoutFile(const NSError& error, const std::filesystem::path& file) {
  std::string text = error.localizedDescription();
  const std::string prefix = file.string() + ": ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

// Draws the thumbnail of `attachment` in `rect`; what it shows, for the render report.
UIRenderReportThumbnail drawThumbnail(cairo_t* context, const CGRect& rect,
                                      const NotificationBannerAttachment& attachment,
                                      UIRenderReport* report, std::vector<std::string>* problems) {
  UIRenderReportThumbnail shown{attachment.type, "tile", {}};
  std::shared_ptr<NSError> error;
  CairoSurface picture;
  std::string tile = "?";
  switch (kindOfType(attachment.type)) {
    case AttachmentKind::kAudio:
      drawTile(context, rect, "\u266A", report);  // a note
      shown.shows = "audio";
      return shown;
    case AttachmentKind::kOther:
      shown.problem = "the attachment's type \"" + attachment.type + "\" is not one the platform shows";
      problems->push_back(shown.problem);
      drawTile(context, rect, "?", report);
      return shown;
    case AttachmentKind::kVideo:
      // A frame from the video's start; a video that cannot be read keeps the play mark.
      picture = readVideoFrame(attachment.file, pixelsOf(context, rect).first,
                               pixelsOf(context, rect).second, &error);
      tile = "\u25B6";
      shown.shows = "video-frame";
      break;
    case AttachmentKind::kImage:
      picture = thumbnailPicture(attachment.file, pixelsOf(context, rect), &error);
      shown.shows = "picture";
      break;
  }
  if (!picture) {
    problems->push_back("the attachment's thumbnail is not drawn: " +
                        error->localizedDescription());
    shown.shows = "tile";
    shown.problem = problemWithoutFile(*error, attachment.file);
    drawTile(context, rect, tile, report);
    return shown;
  }
  // Aspect fill: the picture covers the square, centred, and is cut at its corners.
  const double width = cairo_image_surface_get_width(picture.get());
  const double height = cairo_image_surface_get_height(picture.get());
  const double scale = std::max(rect.size.width / width, rect.size.height / height);
  cairo_save(context);
  addRoundedRectangle(context, rect, kThumbnailRadius);
  cairo_clip(context);
  cairo_translate(context, rect.origin.x + (rect.size.width - width * scale) / 2.0,
                  rect.origin.y + (rect.size.height - height * scale) / 2.0);
  cairo_scale(context, scale, scale);
  cairo_set_source_surface(context, picture.get(), 0.0, 0.0);
  cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
  cairo_paint(context);
  cairo_restore(context);
  return shown;
}

// Where the card's text goes: from `x` to `right`, except that the first line stops at
// `titleRight`, short of the time.
struct BannerTextSpan {
  double x;
  double right;
  double titleRight;
  double top;
};

// The banner's text labels by their report names, those the content has.
struct BannerLabels {
  std::shared_ptr<UILabel> title;
  std::shared_ptr<UILabel> subtitle;
  std::shared_ptr<UILabel> body;
};

// The title, subtitle and body as labels on `root`, each as wide as its line may be; the
// text's bottom.
double layOutBannerText(const NotificationBannerContent& content, const BannerTextSpan& span,
                        const std::shared_ptr<UIColor>& black, UIView& root,
                        NotificationBannerLayout& layout, BannerLabels& labels) {
  const double textX = span.x;
  const double textRight = span.right;
  const double titleRight = span.titleRight;
  const double top = span.top;
  double y = top;
  std::shared_ptr<UILabel>& title = labels.title;
  if (!content.title.empty()) {
    title = makeLabel(content.title, kNotificationTitleFace, kTextSize, black, 1);
    layout.title = CGRectMake(textX, y, titleRight - textX, kLineHeight);
    title->setFrame(layout.title);
    root.addSubview(title);
    y += kLineHeight;
  }
  if (!content.subtitle.empty()) {
    auto& subtitle = labels.subtitle;
    subtitle = makeLabel(content.subtitle, kNotificationTitleFace, kTextSize, black, 1);
    const double right = title ? textRight : titleRight;
    layout.subtitle = CGRectMake(textX, y, right - textX, kLineHeight);
    subtitle->setFrame(layout.subtitle);
    root.addSubview(subtitle);
    y += kLineHeight;
  }
  if (!content.body.empty()) {
    auto& body = labels.body;
    body = makeLabel(content.body, kNotificationBodyFace, kTextSize, black, kBodyLines);
    const double right = y > top ? textRight : titleRight;
    const CGSize size = UILabelSizeThatFits(*body, CGSize{right - textX, kLineHeight * kBodyLines});
    layout.body = CGRectMake(textX, y, right - textX, std::max(size.height, kLineHeight));
    body->setFrame(layout.body);
    root.addSubview(body);
    y += layout.body.size.height;
  }
  return y;
}

// The top of a dark lock screen behind the card, the card, and the app's icon.
void drawLockScreenAndCard(cairo_t* cr, const NotificationBannerLayout& layout,
                           const NotificationPalette& palette, double screenHeight) {
  paintLockScreen(cr, screenHeight);

  addRoundedRectangle(cr, layout.card, kCardRadius);
  cairo_set_source_rgba(cr, palette.card[0], palette.card[1], palette.card[2], palette.card[3]);
  cairo_fill(cr);

  // The app's icon: the project has none of its own, so a plain rounded square.
  addRoundedRectangle(cr, layout.icon, kIconRadius);
  cairo_set_source_rgb(cr, 0.96, 0.70, 0.16);
  cairo_fill(cr);
}

}  // namespace

std::optional<NotificationBanner> drawNotificationBanner(const NotificationBannerContent& content,
                                                         std::shared_ptr<NSError>* error,
                                                         const NotificationBannerScreen& screen) {
  const NotificationPalette palette = notificationPaletteFor(content.appearance);
  const auto black = notificationLabelColor(content.appearance);
  const auto grey = UIColor::colorWithRed(palette.secondaryText[0], palette.secondaryText[1],
                                          palette.secondaryText[2], 1.0);

  NotificationBanner banner;
  NotificationBannerLayout& layout = banner.layout;
  const double cardX = kScreenMargin;
  const double cardY = screen.safeAreaTop + kScreenMargin;
  const double cardWidth = screen.width - 2.0 * kScreenMargin;
  const double cardRight = cardX + cardWidth;
  const double top = cardY + kPadding;
  layout.icon = CGRectMake(cardX + kPadding, top, kIconSide, kIconSide);

  auto now = makeLabel("now", kNotificationBodyFace, kTimeSize, grey, 1);
  const CGSize nowSize = UILabelSizeThatFits(*now, CGSize{100.0, kLineHeight});
  now->setFrame(CGRectMake(cardRight - kPadding - nowSize.width, top, nowSize.width, kLineHeight));

  const double textX = layout.icon.origin.x + kIconSide + kGap;
  double textRight = cardRight - kPadding;
  if (content.attachment) {
    layout.thumbnail = CGRectMake(cardRight - kPadding - kThumbnailSide, top + kLineHeight,
                                  kThumbnailSide, kThumbnailSide);
    textRight = layout.thumbnail->origin.x - kGap;
  }
  const double titleRight = std::min(textRight, now->frame().origin.x - kGap);

  auto root = std::make_shared<UIView>();
  BannerLabels labels;
  const double y =
      layOutBannerText(content, BannerTextSpan{textX, textRight, titleRight, top}, black, *root,
                       layout, labels);
  root->addSubview(now);

  double bottom = std::max(y, layout.icon.origin.y + kIconSide);
  if (layout.thumbnail) {
    bottom = std::max(bottom, layout.thumbnail->origin.y + kThumbnailSide);
  }
  layout.card = CGRectMake(cardX, cardY, cardWidth, bottom + kPadding - cardY);
  const double screenHeight = layout.card.origin.y + layout.card.size.height + kScreenMargin;
  root->setFrame(CGRectMake(0.0, 0.0, screen.width, screenHeight));

  const int pixelWidth = static_cast<int>(std::ceil(screen.width * screen.scale));
  const int pixelHeight = static_cast<int>(std::ceil(screenHeight * screen.scale));
  banner.picture.surface.reset(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
  if (cairo_surface_status(banner.picture.surface.get()) != CAIRO_STATUS_SUCCESS) {
    setError(error, NSError::errorWithDomain(kPictureFileErrorDomain, ENOMEM,
                                             "the banner cannot be held in memory"));
    return std::nullopt;
  }
  CairoContext context(cairo_create(banner.picture.surface.get()));
  cairo_t* cr = context.get();
  cairo_scale(cr, screen.scale, screen.scale);
  drawLockScreenAndCard(cr, layout, palette, screenHeight);
  UIDrawView(cr, *root, &banner.picture.report);
  if (layout.thumbnail) {
    banner.thumbnail = drawThumbnail(cr, *layout.thumbnail, *content.attachment,
                                     &banner.picture.report, &banner.problems);
  }
  context.reset();
  cairo_surface_flush(banner.picture.surface.get());
  const UIRenderReport& report = banner.picture.report;
  banner.bodyTruncated = labels.body && report.wasTruncated(*labels.body);
  for (const auto& [name, label] : {std::pair{"title", labels.title},
                                    std::pair{"subtitle", labels.subtitle},
                                    std::pair{"body", labels.body}}) {
    if (!label) continue;
    if (const UILabelDrawing* drawing = report.drawingOf(*label)) {
      banner.labels.push_back(UIRenderReportLabelOf(name, *label, *drawing));
    }
  }
  return banner;
}

}  // namespace platform
