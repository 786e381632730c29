// The banner of a delivered notification: its layout from the content, the thumbnail's
// pixels, the body cut at four lines, and tiles for attachments without a picture.

#include "platform/render/notification_banner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing/temp_dir.h"
#include "tests/platform/render/media_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::pixelRect;
using platform::testing::Pixels;
using platform::testing::RGBA;
using ::testing::HasSubstr;

const std::filesystem::path kSunflower =
    std::filesystem::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg";

// ASSERT macros need a void function, so a failed drawing is recorded with ADD_FAILURE and an
// empty banner is returned. Callers therefore assert on the surface or the thumbnail before they
// read pixels.
NotificationBanner draw(const NotificationBannerContent& content) {
  std::shared_ptr<NSError> error;
  auto banner = drawNotificationBanner(content, &error);
  if (!banner) {
    ADD_FAILURE() << error->localizedDescription();
    return NotificationBanner{};
  }
  // `*banner` is an lvalue, so without the move the return would ask for a copy of the banner.
  return std::move(*banner);
}

TEST(NotificationBannerTest, TheLayoutFollowsTheContent) {
  const std::string longBody(400, 'x');
  const struct {
    const char* label;
    NotificationBannerContent content;
    // An absent text line is expected as a rectangle of zero height, an absent thumbnail as an
    // empty optional.
    bool title, subtitle, body, thumbnail, truncated;
  } kCases[] = {
      {"everything",
       {"Sunflower season", "New in the shop", "They are in.", {{kSunflower, "public.jpeg"}}},
       true,
       true,
       true,
       true,
       false},
      {"a body alone",
       {"", "", "A plain notification.", std::nullopt},
       false,
       false,
       true,
       false,
       false},
      {"a long body",
       {"Title", "", "word " + longBody, std::nullopt},
       true,
       false,
       true,
       false,
       true},
      {"nothing", {"", "", "", std::nullopt}, false, false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const NotificationBanner banner = draw(c.content);
    ASSERT_TRUE(banner.picture.surface);
    const Pixels pixels(banner.picture.surface.get());
    // The banner is drawn at two pixels a point, so 750 pixels are 375 points. The same factor of
    // 2.0 turns the layout's points into pixels in the checks below.
    EXPECT_EQ(pixels.width(), 750);
    const NotificationBannerLayout& layout = banner.layout;
    // The picture ends 8 points below the card: a card whose lower edge is at 100 points gives
    // (100 + 8) * 2 = 216 pixels.
    EXPECT_EQ(pixels.height(),
              static_cast<int>((layout.card.origin.y + layout.card.size.height + 8.0) * 2.0));
    EXPECT_EQ(layout.title.size.height > 0, c.title);
    EXPECT_EQ(layout.subtitle.size.height > 0, c.subtitle);
    EXPECT_EQ(layout.body.size.height > 0, c.body);
    EXPECT_EQ(layout.thumbnail.has_value(), c.thumbnail);
    EXPECT_EQ(banner.bodyTruncated, c.truncated);
    if (c.truncated) {
      EXPECT_NEAR(layout.body.size.height, 80.0, 1e-6) << "four lines of 20";
    }
    // Text is dark on the light card: dark pixels only where the text lines are.
    const auto isDark = [](const RGBA& p) { return p.r < 100 && p.g < 100 && p.b < 100; };
    // Within its rounded corners, the card is light but for its text and the thumbnail.
    const auto inCard = pixelRect(layout.card.origin.x + 10, layout.card.origin.y + 10,
                                  layout.card.size.width - 20, layout.card.size.height - 20, 2.0);
    int textPixels = 0;
    for (const CGRect& line : {layout.title, layout.subtitle, layout.body}) {
      textPixels += pixels.count(
          pixelRect(line.origin.x, line.origin.y, line.size.width, line.size.height, 2.0), isDark);
    }
    // The subtitle is left out of the condition because no row has a subtitle without a title and
    // a body.
    EXPECT_EQ(textPixels > 0, c.title || c.body);
    int thumbnailPixels = 0;
    if (layout.thumbnail) {
      const CGRect& t = *layout.thumbnail;
      thumbnailPixels =
          pixels.count(pixelRect(t.origin.x, t.origin.y, t.size.width, t.size.height, 2.0), isDark);
    }
    // The two sides agree only if the dark pixels are all accounted for. A stray one on the card
    // raises the left side; text lines that overlap, or dark pixels outside the inset card, raise
    // the right side.
    EXPECT_EQ(pixels.count(inCard, isDark), textPixels + thumbnailPixels);
  }
}

// A title and a body of a megabyte each draw the banner of their starts, when the starts are
// already cut: the same layout, the same pixels.
TEST(NotificationBannerTest, AHugeTitleAndBodyDrawWhatTheirStartsDraw) {
  // The phrase is 31 bytes long, so the loop stops after 33826 rounds at 1048606 bytes, just past
  // the 1048576 it asks for.
  std::string words;
  while (words.size() < (1U << 20)) words += " sunflowers and terracotta pots";
  // The title must be too long for its space by itself. If it fitted whole, the words added to it
  // below would change the pixels and the comparison would fail.
  const std::string title = "Sunflower season is here, with seeds and pots for every balcony";
  const std::string body = "word " + std::string(200, 'x');
  const NotificationBanner start = draw({title, "", body, std::nullopt});
  const NotificationBanner huge = draw({title + words, "", body + words, std::nullopt});
  ASSERT_TRUE(start.picture.surface);
  ASSERT_TRUE(huge.picture.surface);
  ASSERT_TRUE(start.bodyTruncated) << "the start alone must already be cut";
  EXPECT_TRUE(huge.bodyTruncated);
  cairo_surface_t* a = start.picture.surface.get();
  cairo_surface_t* b = huge.picture.surface.get();
  // Equal heights and strides come first because memcmp reads height times stride bytes from both
  // surfaces; with a smaller second surface it would run past its end.
  ASSERT_EQ(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
  ASSERT_EQ(cairo_image_surface_get_stride(a), cairo_image_surface_get_stride(b));
  EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                        static_cast<std::size_t>(cairo_image_surface_get_height(a)) *
                            static_cast<std::size_t>(cairo_image_surface_get_stride(a))),
            0);
}

TEST(NotificationBannerTest, ThePictureAttachmentIsItsThumbnail) {
  const NotificationBanner banner =
      draw({"Sunflower season", "", "They are in.", {{kSunflower, "public.jpeg"}}});
  ASSERT_TRUE(banner.layout.thumbnail);
  EXPECT_TRUE(banner.problems.empty());
  const Pixels pixels(banner.picture.surface.get());
  const CGRect& t = *banner.layout.thumbnail;
  const auto thumbnail = pixelRect(t.origin.x, t.origin.y, t.size.width, t.size.height, 2.0);
  // The sunflower's yellow petals and its sky stand in the thumbnail, and nowhere else.
  const auto isPetal = [](const RGBA& p) { return p.near(RGBA{245, 190, 25, 255}, 30); };
  const auto isSky = [](const RGBA& p) { return p.near(RGBA{120, 180, 215, 255}, 30); };
  EXPECT_GT(pixels.count(thumbnail, isPetal), 50);
  EXPECT_GT(pixels.count(thumbnail, isSky), 200);
  // Equal counts over the whole surface and over the thumbnail mean that no sky-coloured pixel
  // lies outside the thumbnail. The petals are not compared this way.
  EXPECT_EQ(pixels.count(pixels.all(), isSky), pixels.count(thumbnail, isSky));
  // The picture's centre is the flower's brown heart.
  const RGBA centre =
      pixels.at((thumbnail.x0 + thumbnail.x1) / 2, (thumbnail.y0 + thumbnail.y1) / 2);
  EXPECT_TRUE(centre.near(RGBA{110, 60, 20, 255}, 30))
      << centre.r << " " << centre.g << " " << centre.b;
}

TEST(NotificationBannerTest, AnAttachmentWithoutAPictureIsATile) {
  platform::testing::TempDir dir;
  const auto notAPicture = dir.writeFile("page.tmp.jpg", "<html>404</html>");
  const struct {
    const char* label;
    NotificationBannerAttachment attachment;
    const char* problem;  // null: none
  } kCases[] = {
      {"a video that is not there", {dir.path() / "clip.mp4", "public.mpeg-4"}, "clip.mp4"},
      {"a video that is not one", {notAPicture, "public.mpeg-4"}, "page.tmp.jpg: is not valid video"},
      {"a sound", {dir.path() / "tune.mp3", "public.mp3"}, nullptr},
      {"a picture that is not one", {notAPicture, "public.jpeg"}, "page.tmp.jpg: expected a PNG, JPEG or GIF file"},
      {"a type of no kind", {dir.path() / "a.bin", "public.data"}, "\"public.data\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const NotificationBanner banner = draw({"Title", "", "Body", c.attachment});
    ASSERT_TRUE(banner.layout.thumbnail);
    if (c.problem == nullptr) {
      EXPECT_TRUE(banner.problems.empty());
    } else {
      ASSERT_EQ(banner.problems.size(), 1u);
      EXPECT_THAT(banner.problems[0], HasSubstr(c.problem));
    }
    // The tile's grey fills the thumbnail's middle row but its mark.
    const Pixels pixels(banner.picture.surface.get());
    const CGRect& t = *banner.layout.thumbnail;
    const auto tile =
        pixelRect(t.origin.x + 4, t.origin.y + 4, t.size.width - 8, t.size.height - 8, 2.0);
    const auto isTile = [](const RGBA& p) { return p.near(RGBA{209, 209, 214, 255}, 3); };
    EXPECT_GT(pixels.count(tile, isTile), (tile.x1 - tile.x0) * (tile.y1 - tile.y0) / 2);
  }
}

// A GIF shows its first frame and a video a frame from its start, filling the thumbnail
// the way a picture does: each fixture's first frame is red at its left and blue at its
// right, its later frames green, so the thumbnail's halves tell which frame is drawn and
// which way round.
TEST(NotificationBannerTest, AGIFShowsItsFirstFrameAndAVideoAFrameFromItsStart) {
  platform::testing::TempDir dir;
  using platform::testing::TwoColours;
  const std::vector<TwoColours> frames = {
      {0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}, {0x00FF00, 0x00FF00}};
  const auto gif = dir.path() / "wave.gif";
  platform::testing::writeGIF(gif, 120, 80, frames);
  const auto interlaced = dir.path() / "interlaced.gif";
  platform::testing::writeGIF(interlaced, 64, 64, frames, /*interlaced=*/true);
  const auto mp4 = dir.path() / "clip.mp4";
  platform::testing::writeMP4(mp4, 160, 96, frames);
  // Recorded upright: the stored frame turned a quarter clockwise for showing, so that its
  // left half shows at the top.
  const auto turned = dir.path() / "upright.mov";
  platform::testing::writeMP4(turned, 160, 96, frames, /*clockwise=*/90);
  const RGBA kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};
  const struct {
    const char* label;
    NotificationBannerAttachment attachment;
    bool leftAndRight;  // false: top and bottom
  } kCases[] = {
      {"a GIF", {gif, "com.compuserve.gif"}, true},
      {"an interlaced GIF", {interlaced, "com.compuserve.gif"}, true},
      {"an MP4 video", {mp4, "public.mpeg-4"}, true},
      {"a turned QuickTime video", {turned, "com.apple.quicktime-movie"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const NotificationBanner banner = draw({"Title", "", "Body", c.attachment});
    ASSERT_TRUE(banner.layout.thumbnail);
    EXPECT_THAT(banner.problems, ::testing::IsEmpty());
    const Pixels pixels(banner.picture.surface.get());
    const CGRect& t = *banner.layout.thumbnail;
    const auto thumbnail = pixelRect(t.origin.x, t.origin.y, t.size.width, t.size.height, 2.0);
    const int area = (thumbnail.x1 - thumbnail.x0) * (thumbnail.y1 - thumbnail.y0);
    const auto near = [](const RGBA& colour) {
      return [colour](const RGBA& p) { return p.near(colour, 40); };
    };
    EXPECT_EQ(pixels.count(thumbnail, near(kGreen)), 0) << "a later frame is drawn";
    EXPECT_GT(pixels.count(thumbnail, near(kRed)), area / 3);
    EXPECT_GT(pixels.count(thumbnail, near(kBlue)), area / 3);
    // Aspect fill, cut at the square's corners: the first half red, the other blue.
    const int midX = (thumbnail.x0 + thumbnail.x1) / 2;
    const int midY = (thumbnail.y0 + thumbnail.y1) / 2;
    const RGBA first = c.leftAndRight ? pixels.at(thumbnail.x0 + 10, midY)
                                      : pixels.at(midX, thumbnail.y0 + 10);
    const RGBA second = c.leftAndRight ? pixels.at(thumbnail.x1 - 10, midY)
                                       : pixels.at(midX, thumbnail.y1 - 10);
    EXPECT_TRUE(first.near(kRed, 40)) << first.r << " " << first.g << " " << first.b;
    EXPECT_TRUE(second.near(kBlue, 40)) << second.r << " " << second.g << " " << second.b;
  }
}

// A video the device does not play, or one without a frame, is a tile that the banner's
// report explains; the codec is refused before a decoder is opened, so a slow codec costs
// nothing.
TEST(NotificationBannerTest, AVideoTheDeviceCannotShowIsATileWithItsReason) {
  platform::testing::TempDir dir;
  using platform::testing::TwoColours;
  const auto jpeg2000 = dir.path() / "master.mov";
  platform::testing::writeMP4(jpeg2000, 64, 32, {{0xFF0000, 0x0000FF}}, 0, AV_CODEC_ID_JPEG2000,
                              "mov");
  const auto empty = dir.path() / "empty.mp4";
  platform::testing::writeMP4(empty, 64, 32, {});
  // Every sample's bytes zeroed: the track is there, no frame of it decodes.
  const auto damaged = dir.path() / "damaged.mp4";
  platform::testing::writeMP4(damaged, 64, 32, {{0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}});
  std::string bytes = platform::testing::readFile(damaged);
  const std::size_t mdat = bytes.find("mdat");
  ASSERT_NE(mdat, std::string::npos);
  const std::size_t mdatSize = (std::size_t{static_cast<unsigned char>(bytes[mdat - 4])} << 24) |
                               (std::size_t{static_cast<unsigned char>(bytes[mdat - 3])} << 16) |
                               (std::size_t{static_cast<unsigned char>(bytes[mdat - 2])} << 8) |
                               std::size_t{static_cast<unsigned char>(bytes[mdat - 1])};
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(mdat + 4), mdatSize - 8, '\0');
  dir.writeFile("damaged.mp4", bytes);
  const struct {
    const char* label;
    NotificationBannerAttachment attachment;
    const char* problem;
  } kCases[] = {
      {"a QuickTime file of JPEG 2000", {jpeg2000, "com.apple.quicktime-movie"},
       "is not valid video (its video stream is JPEG 2000, which the device does not play (it "
       "plays HEVC, H.264, MPEG-4 Visual or Motion JPEG))"},
      {"an MP4 without a track", {empty, "public.mpeg-4"}, "is not valid video (it has no video stream)"},
      {"an MP4 no frame of which decodes", {damaged, "public.mpeg-4"},
       "is not valid video (its video stream has no frame)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const NotificationBanner banner = draw({"Title", "", "Body", c.attachment});
    ASSERT_TRUE(banner.thumbnail);
    EXPECT_EQ(banner.thumbnail->type, c.attachment.type);
    EXPECT_EQ(banner.thumbnail->shows, "tile");
    EXPECT_EQ(banner.thumbnail->problem, c.problem);
    ASSERT_EQ(banner.problems.size(), 1u);
    EXPECT_THAT(banner.problems[0], HasSubstr(c.attachment.file.string() + ": " + c.problem));
  }
}

// A run draws the same video on every screen: its first frame is decoded once and scaled
// for each. Shown by changing the file's bytes behind the kept frame (same inode, size and
// time): the next screen, at another scale, still shows the first decode; a file whose
// time changes is decoded again.
TEST(NotificationBannerTest, AVideosFrameIsDecodedOnceForEveryScreen) {
  platform::testing::TempDir dir;
  const auto video = dir.path() / "clip.mp4";
  platform::testing::writeMP4(video, 160, 96, {{0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}});
  const NotificationBannerContent content{"Title", "", "Body", {{video, "public.mpeg-4"}}};
  const auto thumbnailOf = [](const NotificationBanner& banner, double scale) {
    const Pixels pixels(banner.picture.surface.get());
    const CGRect& t = *banner.layout.thumbnail;
    const int midY = static_cast<int>((t.origin.y + t.size.height / 2) * scale);
    return std::pair{pixels.at(static_cast<int>((t.origin.x + 6) * scale), midY),
                     pixels.at(static_cast<int>((t.origin.x + t.size.width - 6) * scale), midY)};
  };
  const RGBA kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
  std::shared_ptr<NSError> error;
  auto first = drawNotificationBanner(content, &error, {375.0, 2.0, 0.0});
  ASSERT_TRUE(first) << error->localizedDescription();
  EXPECT_EQ(first->thumbnail->shows, "video-frame");

  const auto written = std::filesystem::last_write_time(video);
  const auto size = std::filesystem::file_size(video);
  {
    std::fstream overwrite(video, std::ios::in | std::ios::out | std::ios::binary);
    overwrite << std::string(size, 'x');
  }
  std::filesystem::last_write_time(video, written);
  auto second = drawNotificationBanner(content, &error, {430.0, 3.0, 0.0});
  ASSERT_TRUE(second) << error->localizedDescription();
  EXPECT_EQ(second->thumbnail->shows, "video-frame");
  EXPECT_TRUE(second->thumbnail->problem.empty()) << second->thumbnail->problem;
  const auto [left, right] = thumbnailOf(*second, 3.0);
  EXPECT_TRUE(left.near(kRed, 40)) << left.r << " " << left.g << " " << left.b;
  EXPECT_TRUE(right.near(kBlue, 40)) << right.r << " " << right.g << " " << right.b;

  std::filesystem::last_write_time(video, written + std::chrono::seconds(1));
  auto third = drawNotificationBanner(content, &error, {375.0, 2.0, 0.0});
  ASSERT_TRUE(third) << error->localizedDescription();
  EXPECT_EQ(third->thumbnail->shows, "tile");
  EXPECT_THAT(third->thumbnail->problem, HasSubstr("is not valid video"));
}

}  // namespace
}  // namespace platform
