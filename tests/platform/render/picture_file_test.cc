// Reading pictures (PNG, JPEG, HEIF, PDF, SVG; everything else refused with a reason) at
// the size they are drawn, within the decoding bounds, and writing PNGs that decode to the
// samples cairo's own writer gives.

#include "platform/render/pictures/picture_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/process_context.h"
#include "platform/render/pictures/picture_formats.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"
#include "tests/platform/render/media_fixtures.h"
#include "tests/platform/render/picture_fixtures.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::Pixels;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A picture of `width` x `height` in one colour.
CairoSurface solid(int width, int height, double r, double g, double b) {
  // RGB24 carries no alpha, so the picture is opaque whatever colour is painted. The colour
  // components run from 0 to 1, not to 255.
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  CairoContext context(cairo_create(surface.get()));
  cairo_set_source_rgb(context.get(), r, g, b);
  cairo_paint(context.get());
  return surface;
}

TEST(PictureFileTest, APNGWrittenIsReadBackWithItsPixels) {
  TempDir dir;
  const auto file = dir.path() / "red.png";
  std::shared_ptr<NSError> error;
  // The temporary surface lives until the end of the full expression, so the raw pointer taken
  // from it stays valid for the whole call.
  ASSERT_TRUE(writePNGFile(solid(12, 7, 1.0, 0.0, 0.0).get(), file, &error));
  CairoSurface read = readPictureFile(file, &error);
  ASSERT_TRUE(read) << error->localizedDescription();
  const Pixels pixels(read.get());
  EXPECT_EQ(pixels.width(), 12);
  EXPECT_EQ(pixels.height(), 7);
  // This is the last pixel of the 12 x 7 picture. The tolerance is 0 because PNG is lossless, and
  // the unequal sides would reveal a swapped width and height.
  EXPECT_TRUE(pixels.at(11, 6).near(RGBA{255, 0, 0, 255}, 0));
}

TEST(PictureFileTest, AJPEGIsDecodedWithItsColours) {
  std::shared_ptr<NSError> error;
  // The demo's picture: a sunflower on a sky-blue ground, 160 x 120.
  CairoSurface read = readPictureFile(
      std::filesystem::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg", &error);
  ASSERT_TRUE(read) << error->localizedDescription();
  const Pixels pixels(read.get());
  EXPECT_EQ(pixels.width(), 160);
  EXPECT_EQ(pixels.height(), 120);
  // The centre of 160 x 120 is (80, 60). JPEG is lossy, so the colours are compared with a
  // tolerance of 12 instead of exactly.
  EXPECT_TRUE(pixels.at(80, 60).near(RGBA{110, 60, 20, 255}, 12)) << "the brown centre";
  EXPECT_TRUE(pixels.at(4, 4).near(RGBA{120, 180, 233, 255}, 12)) << "the sky";
}

TEST(PictureFileTest, WhatIsNotADrawablePictureIsRefusedWithItsReason) {
  TempDir dir;
  std::string png = readFile(std::filesystem::path(NE_SOURCE_DIR) /
                             "bundles/ExpandedViewExtension/Assets.xcassets/bg_man_pt.imageset/"
                             "bg_man_pt@2x.png");
  ASSERT_GT(png.size(), 100u);
  std::string huge = png;
  // A PNG has 8 bytes of signature, 4 of chunk length and 4 of chunk type before the big-endian
  // width, hence offset 16. The length 4 is given explicitly because the literal contains null
  // bytes. The header's checksum is left as it was, so the expected message about the size
  // requires that the size be judged before a checksum error ends the reading.
  huge.replace(16, 4, std::string("\x00\x01\x00\x00", 4));  // 65536 pixels wide
  const std::string jpeg =
      readFile(std::filesystem::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg");
  const struct {
    const char* label;
    std::string name;
    std::string bytes;  // empty: no file
    const char* reason;
  } kCases[] = {
      {"no file", "missing.png", "", ": cannot be read: No such file or directory"},
      {"text", "notes.png", "just some text, not a picture",
       ": expected a PNG, JPEG, HEIF, PDF or SVG file"},
      {"a PNG cut short", "short.png", png.substr(0, png.size() / 2),
       ": is not valid PNG ("},
      {"a PNG too wide", "wide.png", huge,
       ": expected a picture of at most 16384 pixels a side, not 65536x600"},
      {"a JPEG cut after its header", "short.jpg", jpeg.substr(0, 200),
       ": is not valid JPEG ("},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // A row without bytes gets a path at which nothing was written, which is how the missing file
    // comes about.
    const auto file = c.bytes.empty() ? dir.path() / c.name : dir.writeFile(c.name, c.bytes);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(readPictureFile(file, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    // The message must begin with the path. Reasons that end in an opening bracket leave the
    // decoder's own detail after it unchecked, as its wording is not this test's concern.
    EXPECT_THAT(error->localizedDescription(), StartsWith(file.string() + c.reason));
  }
}

// The fixtures take a colour as 0xRRGGBB, while the pixel comparisons take an RGBA, so each colour
// stands here in both forms. The two must be kept in step.
constexpr std::uint32_t kRedRGB = 0xFF0000;
constexpr std::uint32_t kBlueRGB = 0x0000FF;
constexpr RGBA kRed{255, 0, 0, 255};
constexpr RGBA kBlue{0, 0, 255, 255};

// An SVG of `width` x `height` (the root's attributes; empty: left out), its left half red
// and its right half blue over a `boxWidth` x `boxHeight` user space.
std::string twoColourSVG(const std::string& size, double boxWidth, double boxHeight) {
  // For a box of 30 x 20 the red rectangle covers x from 0 to 15 and the blue one from 15 to 30.
  // `size` is pasted into the root tag as it is, so it must hold complete, quoted attributes.
  // std::to_string writes six decimals, for example 15.000000.
  return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" " + size +
         ">\n  <rect x=\"0\" y=\"0\" width=\"" + std::to_string(boxWidth / 2) + "\" height=\"" +
         std::to_string(boxHeight) + "\" fill=\"#FF0000\"/>\n  <rect x=\"" +
         std::to_string(boxWidth / 2) + "\" y=\"0\" width=\"" + std::to_string(boxWidth / 2) +
         "\" height=\"" + std::to_string(boxHeight) + "\" fill=\"#0000FF\"/>\n</svg>\n";
}

// The page is split like the SVG: at 30 x 20 points, red fills x from 0 to 15 and blue the rest.
// Both halves together cover the page, so its corners have a colour to test.
void twoColourPDF(const std::filesystem::path& file, double width, double height) {
  platform::testing::writePDF(file, width, height, [width, height](cairo_t* context) {
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_rectangle(context, 0, 0, width / 2, height);
    cairo_fill(context);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_rectangle(context, width / 2, 0, width / 2, height);
    cairo_fill(context);
  });
}

TEST(PictureFileTest, EveryFormatIsReadWithItsSizeAndColours) {
  TempDir dir;
  const auto surface = platform::testing::twoColourSurface(64, 32, kRedRGB, kBlueRGB);
  platform::testing::writePNG(surface.get(), dir.path() / "a.png");
  // The callback fills one row of 64 pixels, three bytes each, and ignores the row number because
  // the rows are all alike. The split at x = 32 matches the surface written to the other bitmap
  // files.
  platform::testing::writeJPEG(dir.path() / "a.jpg", 64, 32, [](int, unsigned char* rgb) {
    for (int x = 0; x < 64; ++x) {
      rgb[3 * x] = x < 32 ? 255 : 0;
      rgb[3 * x + 1] = 0;
      rgb[3 * x + 2] = x < 32 ? 0 : 255;
    }
  });
  platform::testing::writeHEIF(dir.path() / "a.heic", surface.get());
  twoColourPDF(dir.path() / "a.pdf", 30, 20);
  dir.writeFile("sized.svg", twoColourSVG("width=\"30\" height=\"20\"", 30, 20));
  // The view box has the same 30 x 15 units as the drawing, so the two colours still fill the
  // picture when the points are turned into pixels.
  dir.writeFile("points.svg", twoColourSVG("width=\"30pt\" height=\"15pt\" viewBox=\"0 0 30 15\"", 30, 15));
  dir.writeFile("viewbox.svg", twoColourSVG("viewBox=\"0 0 300 200\"", 300, 200));
  const struct {
    const char* file;
    PictureFormat format;
    CGSize natural;
    int tolerance;  // lossy formats differ a little
  } kCases[] = {
      {"a.png", PictureFormat::kPNG, {64, 32}, 0},
      {"a.jpg", PictureFormat::kJPEG, {64, 32}, 40},
      {"a.heic", PictureFormat::kHEIF, {64, 32}, 40},
      {"a.pdf", PictureFormat::kPDF, {30, 20}, 0},
      {"sized.svg", PictureFormat::kSVG, {30, 20}, 0},
      {"points.svg", PictureFormat::kSVG, {40, 20}, 0},  // 30 pt are 40 CSS pixels
      {"viewbox.svg", PictureFormat::kSVG, {300, 200}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(dir.path() / c.file, kEveryPictureFormat, &error);
    ASSERT_TRUE(picture) << error->localizedDescription();
    EXPECT_EQ(picture->format(), c.format);
    EXPECT_EQ(picture->isVector(), c.format == PictureFormat::kPDF || c.format == PictureFormat::kSVG);
    EXPECT_NEAR(picture->naturalSize().width, c.natural.width, 1e-6);
    EXPECT_NEAR(picture->naturalSize().height, c.natural.height, 1e-6);
    // Vectors are rasterised at the size asked; bitmaps come at their own size.
    CairoSurface decoded = picture->decode(60, 40, &error);
    ASSERT_TRUE(decoded) << error->localizedDescription();
    const Pixels pixels(decoded.get());
    EXPECT_EQ(pixels.width(), picture->isVector() ? 60 : 64);
    EXPECT_EQ(pixels.height(), picture->isVector() ? 40 : 32);
    const int w = pixels.width();
    const int h = pixels.height();
    // The samples lie an eighth of the width in from each side, for example at x = 7 and x = 52 of
    // 60. That keeps them far from the middle, where lossy compression mixes red and blue.
    EXPECT_TRUE(pixels.at(w / 8, h / 2).near(kRed, c.tolerance));
    EXPECT_TRUE(pixels.at(w - 1 - w / 8, h / 2).near(kBlue, c.tolerance));
    // The two opposite corners show that the picture reaches its edges, with no margin left by the
    // scaling.
    EXPECT_TRUE(pixels.at(0, 0).near(kRed, c.tolerance));
    EXPECT_TRUE(pixels.at(w - 1, h - 1).near(kBlue, c.tolerance));
  }
}

TEST(PictureFileTest, AJPEGIsDecodedAtTheSmallestScaleThatCoversTheDrawnSize) {
  TempDir dir;
  const auto file = dir.path() / "photo.jpg";
  // Red grows from 0 at the left to 255 at x = 3999, and green from 0 at the top to 255 at y =
  // 2999. The last corner is therefore bright in both only if the whole picture was decoded and
  // not a part cut from it.
  platform::testing::writeJPEG(file, 4000, 3000, [](int y, unsigned char* rgb) {
    for (int x = 0; x < 4000; ++x) {
      rgb[3 * x] = static_cast<unsigned char>(x * 255 / 3999);
      rgb[3 * x + 1] = static_cast<unsigned char>(y * 255 / 2999);
      rgb[3 * x + 2] = 128;
    }
  });
  // The scale is a number of eighths, and both sides must reach the size asked for. At 501 x 10,
  // 1/8 gives a width of 500, one too few, so 2/8 is used. At 10 x 1200, 3/8 gives a height of
  // 1125, so 4/8 is used. In the last two rows 7/8 would be 3500 x 2625, or 9187500 pixels, and is
  // passed over for 6/8 with 6750000.
  const struct {
    int width, height;              // the drawn size asked for
    int decodedWidth, decodedHeight;  // what libjpeg's scaled decoding gives
  } kCases[] = {
      {88, 88, 500, 375},      // 1/8 covers a thumbnail
      {500, 375, 500, 375},    // exactly 1/8
      {501, 10, 1000, 750},    // just over: 2/8
      {10, 1200, 2000, 1500},  // the height decides: 4/8
      {750, 600, 1000, 750},
      {2000, 1500, 2000, 1500},
      // 12 M pixels are above the bound: 6/8 is the sharpest it is decoded at.
      {4000, 3000, 3000, 2250},
      {9000, 9000, 3000, 2250},
  };
  std::shared_ptr<NSError> error;
  // The file is opened once and decoded for all the rows, with small and large sizes in mixed
  // order. A decode must therefore leave the picture usable and carry no scale over to the next
  // one.
  auto picture = openPictureFile(file, kAttachmentPictureFormats, &error);
  ASSERT_TRUE(picture) << error->localizedDescription();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    CairoSurface decoded = picture->decode(c.width, c.height, &error);
    ASSERT_TRUE(decoded) << error->localizedDescription();
    const Pixels pixels(decoded.get());
    EXPECT_EQ(pixels.width(), c.decodedWidth);
    EXPECT_EQ(pixels.height(), c.decodedHeight);
    // The whole picture at every scale: dark at the top left, red and green at the far corner.
    EXPECT_TRUE(pixels.at(0, 0).near(RGBA{0, 0, 128, 255}, 12));
    EXPECT_TRUE(pixels.at(pixels.width() - 1, pixels.height() - 1).near(RGBA{255, 255, 128, 255}, 12));
  }
}

TEST(PictureFileTest, WhatWouldDecodeAboveThePixelBoundIsRefusedOrDecodedSmaller) {
  TempDir dir;
  // 6000 x 3000 (18 M pixels): above the bound at its own size.
  const auto hugePNG = dir.path() / "huge.png";
  platform::testing::writePNGRows(hugePNG, 6000, 3000,
                                  [](int, unsigned char* rgb) { std::fill_n(rgb, 6000 * 3, 128); });
  // 4096 x 2048 is exactly the bound.
  const auto boundPNG = dir.path() / "bound.png";
  platform::testing::writePNG(platform::testing::twoColourSurface(4096, 2048, kRedRGB, kBlueRGB).get(),
                              boundPNG);
  const auto largeHEIF = dir.path() / "large.heic";
  const auto largeHEIFWithThumbnail = dir.path() / "thumbnail.heic";
  {
    // 4 M pixels: above the HEIF bound, within the one of other formats.
    const auto surface = platform::testing::twoColourSurface(2048, 2048, kRedRGB, kBlueRGB);
    platform::testing::writeHEIF(largeHEIF, surface.get());
    platform::testing::writeHEIF(largeHEIFWithThumbnail, surface.get(), 320);
  }
  // The same stream under a header that claims 256 x 256: the stream's own size is what
  // a decode would cost.
  std::string lying = readFile(largeHEIF);
  const std::size_t ispe = lying.find("ispe");
  ASSERT_NE(ispe, std::string::npos);
  lying.replace(ispe + 8, 8, std::string("\x00\x00\x01\x00\x00\x00\x01\x00", 8));
  const auto lyingHEIF = dir.writeFile("lying.heic", lying);
  // Within the pixel bound, longer than its square's side.
  const auto wideHEIF = dir.path() / "wide.heic";
  platform::testing::writeHEIF(
      wideHEIF, platform::testing::twoColourSurface(3000, 1000, kRedRGB, kBlueRGB).get());
  const auto progressive = dir.path() / "progressive.jpg";
  const auto baseline = dir.path() / "baseline.jpg";
  const auto grey = [](int, unsigned char* rgb) { std::fill_n(rgb, 4096 * 3, 128); };
  platform::testing::writeJPEG(progressive, 4096, 4096, grey, /*progressive=*/true);
  platform::testing::writeJPEG(baseline, 4096, 4096, grey);

  const struct {
    const char* label;
    std::filesystem::path file;
    int width, height;          // drawn size
    const char* refusal;        // null: decoded
    int decodedWidth, decodedHeight;
  } kCases[] = {
      {"a PNG above the bound, reduced to cover the drawn size", hugePNG, 88, 88, nullptr, 177,
       89},
      {"a PNG above the bound drawn at its own size: halved", hugePNG, 6000, 3000, nullptr, 3000,
       1500},
      {"a PNG at the bound, at its own size", boundPNG, 4096, 2048, nullptr, 4096, 2048},
      {"a PNG at the bound drawn smaller: a whole factor that covers it", boundPNG, 88, 88,
       nullptr, 179, 90},
      {"a HEIF picture above the bound", largeHEIF, 88, 88,
       ": expected at most 3145728 pixels to decode (the bound of its format), not 2048x2048", 0, 0},
      {"its thumbnail, which covers a small drawing", largeHEIFWithThumbnail, 88, 88, nullptr,
       320, 320},
      {"a HEIF stream larger than its header claims", lyingHEIF, 88, 88,
       ": is not valid HEIF (Memory allocation error: Security limit exceeded: Coded image size "
       "2048x2048 exceeds the maximum image size 257x257",
       0, 0},
      {"a HEIF picture within the bound, longer than its square", wideHEIF, 88, 88, nullptr,
       3000, 1000},
      {"its thumbnail, when nothing larger can be decoded", largeHEIFWithThumbnail, 2000, 2000,
       nullptr, 320, 320},
      {"a progressive JPEG whose coefficients are above libjpeg's bound", progressive, 88, 88,
       "needs more than 24 MiB to decode", 0, 0},
      {"a baseline JPEG of the same size", baseline, 88, 88, nullptr, 512, 512},
      {"a baseline JPEG drawn larger than the bound allows: 5/8", baseline, 4096, 4096, nullptr,
       2560, 2560},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(c.file, kEveryPictureFormat, &error);
    ASSERT_TRUE(picture) << error->localizedDescription();
    CairoSurface decoded = picture->decode(c.width, c.height, &error);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(decoded);
      ASSERT_NE(error, nullptr);
      EXPECT_THAT(error->localizedDescription(), HasSubstr(c.file.string()));
      EXPECT_THAT(error->localizedDescription(), HasSubstr(c.refusal));
      continue;
    }
    ASSERT_TRUE(decoded) << error->localizedDescription();
    EXPECT_EQ(cairo_image_surface_get_width(decoded.get()), c.decodedWidth);
    EXPECT_EQ(cairo_image_surface_get_height(decoded.get()), c.decodedHeight);
  }
}

TEST(PictureFileTest, BrokenDocumentsAndPicturesAreRefusedWithTheirReason) {
  TempDir dir;
  const auto heifFile = dir.path() / "whole.heic";
  platform::testing::writeHEIF(heifFile,
                               platform::testing::twoColourSurface(64, 32, kRedRGB, kBlueRGB).get());
  // The whole file is made and read first so that the last row can keep its first half: the
  // beginning still identifies it as HEIF, and the damage shows only later.
  const std::string heif = readFile(heifFile);
  const auto widePDF = dir.path() / "wide.pdf";
  twoColourPDF(widePDF, 20000, 100);
  const struct {
    const char* label;
    std::string name;
    std::string bytes;  // empty: the file made above
    const char* reason;
  } kCases[] = {
      {"a PDF header and nothing of a PDF", "a.pdf", "%PDF-1.4\nnot really\n",
       ": is not valid PDF ("},
      {"a PDF page wider than a picture", "wide.pdf", "", ": expected a first page of at least 0.01 and at most"},
      {"an SVG that is not XML", "a.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"",
       ": is not valid SVG ("},
      {"an SVG without a size", "nosize.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       ": expected an SVG with a size"},
      {"an SVG sized in percent only", "percent.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50%\" height=\"50%\"/>",
       ": expected an SVG with a size"},
      {"an SVG larger than a picture", "huge.svg",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"10\"/>",
       ": expected an SVG of at least 0.01 and at most"},
      {"a HEIF file cut short", "short.heic", heif.substr(0, heif.size() / 2),
       ": is not valid HEIF ("},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Here an empty `bytes` stands for a file that already exists, so the row's name must equal
    // that of the PDF made above. With another name the row would fail with the reason for a
    // missing file.
    const auto file = c.bytes.empty() ? dir.path() / c.name : dir.writeFile(c.name, c.bytes);
    std::shared_ptr<NSError> error;
    // Opening, or else drawing, says what is wrong.
    auto picture = openPictureFile(file, kEveryPictureFormat, &error);
    // Decoding is tried only if opening succeeded. Both report through the same error, so the
    // checks below hold whichever of the two refuses the file.
    CairoSurface decoded = picture ? picture->decode(64, 32, &error) : nullptr;
    EXPECT_FALSE(decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_THAT(error->localizedDescription(), StartsWith(file.string() + c.reason));
  }
}

// A GIF attachment is its first frame on its logical screen; its screen's size is checked
// when it is opened, before anything is decoded, and its pixels against the bound.
TEST(PictureFileTest, AGIFIsItsFirstFrameWithinTheBounds) {
  TempDir dir;
  const auto gif = dir.path() / "wave.gif";
  platform::testing::writeGIF(gif, 40, 20, {{0xFF0000, 0x0000FF}, {0x00FF00, 0x00FF00}});
  std::shared_ptr<NSError> error;
  auto picture = openPictureFile(gif, kAttachmentPictureFormats, &error);
  ASSERT_TRUE(picture) << error->localizedDescription();
  EXPECT_EQ(picture->format(), PictureFormat::kGIF);
  EXPECT_EQ(picture->naturalSize().width, 40.0);
  EXPECT_EQ(picture->naturalSize().height, 20.0);
  CairoSurface pixels = picture->decode(40, 20, &error);
  ASSERT_TRUE(pixels);
  const Pixels read(pixels.get());
  EXPECT_TRUE(read.at(5, 10).near(RGBA{255, 0, 0, 255}, 0));
  EXPECT_TRUE(read.at(35, 10).near(RGBA{0, 0, 255, 255}, 0));

  // A screen descriptor and nothing after: no colour table, no frame.
  const auto header = [](int width, int height) {
    std::string bytes = "GIF89a";
    for (int side : {width, height}) {
      bytes += static_cast<char>(side & 0xFF);
      bytes += static_cast<char>((side >> 8) & 0xFF);
    }
    return bytes + std::string("\0\0\0;", 4);
  };
  std::string whole = readFile(gif);
  const struct {
    const char* label;
    std::string bytes;
    bool opens;
    const char* reason;
  } kCases[] = {
      {"a screen wider than the side bound", header(20000, 10), false,
       "expected a picture of at most 16384 pixels a side, not 20000x10"},
      {"a screen above the pixel bound with no frame", header(4096, 4096), true,
       "is not valid GIF (it has no frame)"},
      {"no frame", header(10, 10), true, "is not valid GIF (it has no frame)"},
      {"cut short in its first frame", whole.substr(0, whole.size() / 2), true, "is not valid GIF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto file = dir.writeFile("bad.gif", c.bytes);
    error.reset();
    auto bad = openPictureFile(file, kAttachmentPictureFormats, &error);
    EXPECT_EQ(static_cast<bool>(bad), c.opens);
    CairoSurface decoded = bad ? bad->decode(10, 10, &error) : nullptr;
    EXPECT_FALSE(decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), StartsWith(file.string() + ": "));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(c.reason));
  }
}

// A PNG or GIF larger than it is drawn (or than the pixel bound) is decoded a row at a
// time into the picture reduced by a whole factor: each pixel the mean of its block in
// premultiplied colour, the right and bottom blocks narrower, whatever order the rows come
// in (Adam7's passes, a GIF's interlaced lines).
TEST(PictureFileTest, ALargerPictureIsReducedToTheMeanOfEachBlock) {
  TempDir dir;
  // 301 x 203: blocks of 3 leave a column and two rows over; every pixel differs, and the
  // alpha runs through every value.
  constexpr int kWidth = 301;
  constexpr int kHeight = 203;
  const auto sample = [](int x, int y, int channel) {
    const int values[] = {(7 * x + 3 * y) % 256, (x * y) % 256, (5 * y + x) % 256,
                          (11 * x + 13 * y) % 256};
    return static_cast<unsigned char>(values[channel]);
  };
  const auto rgba = [&](int y, unsigned char* samples) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 4; ++c) samples[4 * x + c] = sample(x, y, c);
    }
  };
  const auto sequential = dir.path() / "sequential.png";
  const auto interlaced = dir.path() / "interlaced.png";
  platform::testing::writePNGRows(sequential, kWidth, kHeight, rgba, /*alpha=*/true);
  platform::testing::writePNGRows(interlaced, kWidth, kHeight, rgba, /*alpha=*/true,
                                  /*interlaced=*/true);
  constexpr int kFactor = 3;
  for (const auto& file : {sequential, interlaced}) {
    SCOPED_TRACE(file.filename().string());
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(file, kEveryPictureFormat, &error);
    ASSERT_TRUE(picture) << error->localizedDescription();
    // 100 x 67 asked: a third of the picture still covers it.
    CairoSurface reduced = picture->decode(100, 67, &error);
    ASSERT_TRUE(reduced) << error->localizedDescription();
    ASSERT_EQ(cairo_image_surface_get_width(reduced.get()), 101);
    ASSERT_EQ(cairo_image_surface_get_height(reduced.get()), 68);
    const unsigned char* data = cairo_image_surface_get_data(reduced.get());
    const int stride = cairo_image_surface_get_stride(reduced.get());
    int wrong = 0;
    for (int by = 0; by < 68; ++by) {
      for (int bx = 0; bx < 101; ++bx) {
        std::uint64_t sums[4] = {};
        int n = 0;
        for (int y = by * kFactor; y < std::min(kHeight, (by + 1) * kFactor); ++y) {
          for (int x = bx * kFactor; x < std::min(kWidth, (bx + 1) * kFactor); ++x, ++n) {
            const unsigned a = sample(x, y, 3);
            for (int c = 0; c < 3; ++c) sums[c] += sample(x, y, c) * a;
            sums[3] += a * 255;
          }
        }
        std::uint32_t expected = 0;
        for (int c = 0; c < 4; ++c) {
          const std::uint64_t whole = 255u * static_cast<unsigned>(n);
          const auto mean = static_cast<std::uint32_t>((sums[c] + whole / 2) / whole);
          expected |= mean << (c == 3 ? 24 : 16 - 8 * c);
        }
        std::uint32_t got = 0;
        std::memcpy(&got, data + by * stride + 4 * bx, 4);
        if (got != expected && ++wrong <= 3) {
          ADD_FAILURE() << "block " << bx << "," << by << ": " << std::hex << got << " not " << expected;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // A GIF whose screen is above the pixel bound: its frame, reduced, on the screen, the
  // screen beyond the frame transparent.
  const auto gif = dir.path() / "screen.gif";
  platform::testing::writeGIF(gif, 5000, 3000, {{0xFF0000, 0x0000FF}});
  const auto interlacedGIF = dir.path() / "interlaced.gif";
  platform::testing::writeGIF(interlacedGIF, 5000, 3000, {{0xFF0000, 0x0000FF}},
                              /*interlaced=*/true);
  for (const auto& file : {gif, interlacedGIF}) {
    SCOPED_TRACE(file.filename().string());
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(file, kAttachmentPictureFormats, &error);
    ASSERT_TRUE(picture) << error->localizedDescription();
    CairoSurface reduced = picture->decode(147, 88, &error);
    ASSERT_TRUE(reduced) << error->localizedDescription();
    // 3000 / 88: a factor of 34.
    const Pixels pixels(reduced.get());
    EXPECT_EQ(pixels.width(), 148);
    EXPECT_EQ(pixels.height(), 89);
    EXPECT_TRUE(pixels.at(10, 40).near(RGBA{255, 0, 0, 255}, 0));
    EXPECT_TRUE(pixels.at(140, 40).near(RGBA{0, 0, 255, 255}, 0));
  }
}

// Every screen of a run draws the same bundle picture: its decode is kept and shared by
// the requests that give the same picture, until the file changes on disk.
TEST(PictureFileTest, AKeptDecodeIsSharedUntilTheFileChanges) {
  TempDir dir;
  const auto png = dir.path() / "background.png";
  platform::testing::writePNG(platform::testing::twoColourSurface(64, 32, kRedRGB, kRedRGB).get(), png);
  const auto keptFor = [&](const std::filesystem::path& file, int width, int height) {
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(file, kEveryPictureFormat, &error);
    EXPECT_TRUE(picture) << error->localizedDescription();
    if (!picture) return CairoSurface();
    CairoSurface surface = decodeKeptPicture(*picture, width, height, &error);
    EXPECT_TRUE(surface) << error->localizedDescription();
    return surface;
  };
  // A PNG at its own size whatever the screen's scale asks: one decode for both.
  const CairoSurface atTwo = keptFor(png, 64, 32);
  const CairoSurface atThree = keptFor(png, 96, 48);
  ASSERT_TRUE(atTwo && atThree);
  EXPECT_EQ(cairo_image_surface_get_data(atTwo.get()), cairo_image_surface_get_data(atThree.get()));
  // Asked for half its size, it is another picture.
  const CairoSurface halved = keptFor(png, 32, 16);
  ASSERT_TRUE(halved);
  EXPECT_NE(cairo_image_surface_get_data(halved.get()), cairo_image_surface_get_data(atTwo.get()));
  EXPECT_EQ(cairo_image_surface_get_width(halved.get()), 32);

  // The file rewritten (another time on disk): decoded anew, in its new colour; what was
  // given before is still the old picture, whole.
  platform::testing::writePNG(platform::testing::twoColourSurface(64, 32, kBlueRGB, kBlueRGB).get(), png);
  std::filesystem::last_write_time(png, std::filesystem::last_write_time(png) + std::chrono::seconds(2));
  const CairoSurface rewritten = keptFor(png, 64, 32);
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(Pixels(rewritten.get()).at(10, 10).near(RGBA{0, 0, 255, 255}, 0));
  EXPECT_TRUE(Pixels(atTwo.get()).at(10, 10).near(RGBA{255, 0, 0, 255}, 0));

  // A decode that fails is kept as its error, and said again.
  std::string cut = readFile(png);
  const auto broken = dir.writeFile("broken.png", cut.substr(0, cut.size() / 2));
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<NSError> error;
    auto picture = openPictureFile(broken, kEveryPictureFormat, &error);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(decodeKeptPicture(*picture, 64, 32, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), StartsWith(broken.string() + ": is not valid PNG"));
  }
}

TEST(PictureFileTest, OnlyTheAcceptedFormatsAreOpened) {
  TempDir dir;
  const auto pdf = dir.path() / "a.pdf";
  twoColourPDF(pdf, 10, 10);
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(openPictureFile(pdf, kAttachmentPictureFormats, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->localizedDescription(), HasSubstr(": expected a PNG, JPEG or GIF file"));
  error.reset();
  EXPECT_TRUE(openPictureFile(pdf, kEveryPictureFormat, &error));
  // A bitmap has no vector form to draw.
  auto png = openPictureFile(std::filesystem::path(NE_SOURCE_DIR) /
                                 "bundles/ExpandedViewExtension/Assets.xcassets/bg_man_pt.imageset/"
                                 "bg_man_pt@2x.png",
                             kEveryPictureFormat, &error);
  ASSERT_TRUE(png);
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4));
  CairoContext context(cairo_create(surface.get()));
  EXPECT_FALSE(png->drawVector(context.get(), CGRectMake(0, 0, 4, 4), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->localizedDescription(), HasSubstr(": expected a picture with a vector form (PDF or SVG), not a PNG bitmap"));
}

TEST(PictureFileTest, APNGThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
  TempDir dir;
  const auto folder = dir.makeDirectory("folder");
  const struct {
    const char* label;
    std::filesystem::path file;
    const char* reason;
  } kCases[] = {
      {"no such folder", dir.path() / "missing" / "a.png", "No such file or directory"},
      {"a folder in its place", folder, "Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(writePNGFile(solid(2, 2, 0, 0, 0).get(), c.file, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(c.file.string()));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(c.reason));
  }
  // A failed write must change nothing around it: the folder standing at the target path is not
  // replaced by a file, and the missing parent folder is not created on the way.
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(PictureFileTest, APNGWriteThatFailsKeepsThePictureBefore) {
  TempDir dir;
  const auto file = dir.path() / "view.png";
  std::shared_ptr<NSError> error;
  ASSERT_TRUE(writePNGFile(solid(3, 2, 1.0, 0.0, 0.0).get(), file, &error));
  const std::string before = readFile(file);
  for (const auto failing : {testing::FailingOperatingSystem::Operation::kWrite,
                             testing::FailingOperatingSystem::Operation::kReplace}) {
    SCOPED_TRACE(failing == testing::FailingOperatingSystem::Operation::kWrite ? "write"
                                                                               : "replacement");
    ScopedProcessContext environment(
        std::make_unique<testing::FailingOperatingSystem>(ENOSPC, 1, failing));
    error.reset();
    EXPECT_FALSE(writePNGFile(solid(5, 5, 0.0, 0.0, 1.0).get(), file, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(file.string() + ": cannot be written"));
    EXPECT_THAT(error->localizedDescription(), HasSubstr("No space left on device"));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(testing::filesIn(dir.path()).size(), 1u) << "something was left beside it";
  }
}

// A PNG file's samples as libpng decodes them, in the file's own colour type, and that type.
struct DecodedPNG {
  png_uint_32 format = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;
};

DecodedPNG decodePNG(const std::string& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPNG decoded;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "not a PNG libpng reads: " << image.message;
    return decoded;
  }
  decoded.format = image.format;
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  decoded.samples.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.samples.data(), 0, nullptr)) {
    ADD_FAILURE() << "the PNG's image data does not decode: " << image.message;
  }
  png_image_free(&image);
  return decoded;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Pictures of the kinds the renderer writes, and the corners of the PNG writer: opaque and
// translucent, every alpha over colours that unpremultiply with rounding, rows like the
// one above, widths that are no multiple of the filter's blocks, and the one translucent
// pixel that comes last of all.
CairoSurface drawnLikeANotification(int width, int height) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  CairoContext context(cairo_create(surface.get()));
  cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, width * 0.7, height);
  cairo_pattern_add_color_stop_rgb(sky, 0, 0.47, 0.22, 0.36);
  cairo_pattern_add_color_stop_rgb(sky, 1, 0.8, 0.45, 0.42);
  cairo_set_source(context.get(), sky);
  cairo_paint(context.get());
  cairo_pattern_destroy(sky);
  cairo_set_source_rgb(context.get(), 0.94, 0.94, 0.95);
  cairo_rectangle(context.get(), 0, 0, width, height / 5.0);
  cairo_fill(context.get());
  cairo_set_source_rgb(context.get(), 0.32, 0.13, 0.24);
  cairo_arc(context.get(), width * 0.8, height * 0.6, width / 6.0, 0, 2 * M_PI);
  cairo_fill(context.get());
  cairo_set_source_rgb(context.get(), 1, 1, 1);
  cairo_set_font_size(context.get(), height / 12.0);
  cairo_move_to(context.get(), 4, height / 2.0);
  cairo_show_text(context.get(), "Wool coats \xE2\x80\xA2 Ankle boots");
  return surface;
}

CairoSurface everyAlpha() {
  // Premultiplied: each colour component at most its alpha.
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 37));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (std::uint32_t y = 0; y < 37; ++y) {
    for (std::uint32_t alpha = 0; alpha < 256; ++alpha) {
      const std::uint32_t r = alpha * ((y * 7) % 37) / 36, g = alpha * ((y * 13) % 37) / 36,
                          b = alpha * y / 36;
      const std::uint32_t pixel = (alpha << 24) | (r << 16) | (g << 8) | b;
      std::memcpy(data + std::ptrdiff_t(y) * stride + 4 * alpha, &pixel, 4);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Opaque pixels of random colours: each of Paeth's three choices, and its ties, many
// times over, four pixels at a time and one by one.
CairoSurface opaqueNoise(int width, int height) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // Few distinct values a channel, so that ties come often.
      const std::uint32_t rgb = (state >> 8) & (y % 2 == 0 ? 0xFFFFFFu : 0xC0C0C0u);
      row[x] = 0xFF000000u | rgb;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

CairoSurface opaqueButTheLastPixel(int width, int height) {
  CairoSurface surface = drawnLikeANotification(width, height);
  CairoContext context(cairo_create(surface.get()));
  cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(context.get(), 0.2, 0.4, 0.6, 0.5);
  cairo_rectangle(context.get(), width - 1, height - 1, 1, 1);
  cairo_fill(context.get());
  return surface;
}

TEST(PictureFileTest, APNGDecodesToTheSamplesOfCairosOwnWriter) {
  TempDir dir;
  std::shared_ptr<NSError> error;
  const struct {
    const char* name;
    std::function<CairoSurface()> make;
  } kCases[] = {
      {"a drawn notification, opaque, 1179 x 400", [] { return drawnLikeANotification(1179, 400); }},
      {"a width of one pixel", [] { return drawnLikeANotification(1, 9); }},
      {"a width no multiple of the filter's blocks", [] { return drawnLikeANotification(37, 21); }},
      {"every alpha over many colours", [] { return everyAlpha(); }},
      {"opaque noise, every predictor's case, 203 x 61", [] { return opaqueNoise(203, 61); }},
      {"opaque noise narrower than four pixels", [] { return opaqueNoise(3, 5); }},
      {"opaque but for the last pixel", [] { return opaqueButTheLastPixel(301, 77); }},
      {"rows like the ones above (one colour)", [] { return solid(64, 48, 0.1, 0.6, 0.3); }},
      {"transparent right half",
       [] {
         auto surface = testing::twoColourSurface(50, 20, 0xFF8000, 0x0080FF, true);
         return CairoSurface(surface.release());
       }},
      {"a catalogue's photograph (RGB24 after reading)",
       [] {
         std::shared_ptr<NSError> readError;
         return readPictureFile(std::filesystem::path(NE_SOURCE_DIR) /
                                    "bundles/ExpandedViewExtension/Assets.xcassets/"
                                    "bg_woman_pt.imageset/bg_woman_pt@2x.png",
                                &readError);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CairoSurface surface = c.make();
    ASSERT_TRUE(surface);
    std::string before;
    ASSERT_EQ(cairo_surface_write_to_png_stream(surface.get(), appendBytes, &before),
              CAIRO_STATUS_SUCCESS);
    const auto file = dir.path() / "picture.png";
    ASSERT_TRUE(writePNGFile(surface.get(), file, &error)) << error->localizedDescription();
    const std::string after = readFile(file);
    // The processor's widest pass over the pixels and the portable one give one file.
    std::string reason;
    const std::optional<std::string> portable =
        picture_formats::encodePNG(surface.get(), picture_formats::PNGPixelPass::kPortable, &reason);
    ASSERT_TRUE(portable) << reason;
    EXPECT_TRUE(*portable == after) << "the portable pass differs";
    const DecodedPNG old = decodePNG(before);
    const DecodedPNG now = decodePNG(after);
    EXPECT_EQ(now.format, old.format) << "the colour type";
    EXPECT_EQ(now.width, old.width);
    EXPECT_EQ(now.height, old.height);
    ASSERT_EQ(now.samples.size(), old.samples.size());
    EXPECT_TRUE(now.samples == old.samples) << "the samples differ";
    // And read back as the renderer reads it, pixel for pixel the surface's (where
    // premultiplying loses nothing: everywhere but the translucent pixels).
    CairoSurface read = readPictureFile(file, &error);
    ASSERT_TRUE(read) << error->localizedDescription();
    const Pixels drawn(surface.get());
    const Pixels back(read.get());
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        if (drawn.at(x, y).a == 255 && !back.at(x, y).near(drawn.at(x, y), 0)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "opaque pixels that read back otherwise";
  }
}

// The same picture is the same file wherever the writer runs: on threads whose stacks lie
// at addresses far apart (where the compressor's state lies differs the way it does from
// process to process), each photograph and drawing comes out byte for byte as on the test's
// own thread.
TEST(PictureFileTest, APictureIsTheSameFileWhereverItsWritersStackLies) {
  std::vector<CairoSurface> pictures;
  std::shared_ptr<NSError> error;
  for (const char* name :
       {"bundles/ExpandedViewExtension/Assets.xcassets/bg_woman_pt.imageset/bg_woman_pt@2x.png",
        "examples/approved/expanded-female/iphone-15-light/notification.png",
        "examples/approved/garden-campaign/iphone-15-dark/notification.png"}) {
    pictures.push_back(readPictureFile(std::filesystem::path(NE_SOURCE_DIR) / name, &error));
    ASSERT_TRUE(pictures.back()) << name;
  }
  pictures.push_back(opaqueButTheLastPixel(301, 77));
  std::vector<std::string> expected;
  for (const CairoSurface& picture : pictures) {
    std::string reason;
    const std::optional<std::string> png =
        picture_formats::encodePNG(picture.get(), picture_formats::PNGPixelPass::kWidest, &reason);
    ASSERT_TRUE(png) << reason;
    expected.push_back(*png);
  }
  struct Run {
    const std::vector<CairoSurface>* pictures;
    std::vector<std::string> written;
  };
  const auto write = [](void* closure) -> void* {
    auto* run = static_cast<Run*>(closure);
    for (const CairoSurface& picture : *run->pictures) {
      std::string reason;
      const std::optional<std::string> png =
          picture_formats::encodePNG(picture.get(), picture_formats::PNGPixelPass::kWidest, &reason);
      run->written.push_back(png ? *png : "not written: " + reason);
    }
    return nullptr;
  };
  constexpr std::size_t kStackBytes = std::size_t{8} << 20;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Each write is many times slower there, and the frames lie otherwise anyway.
  constexpr int kPlaces = 24;
#else
  constexpr int kPlaces = 200;
#endif
  // A fixed walk over 1 TiB where programs map memory (and the sanitizers let them),
  // to a different multiple of 64 KiB each time.
  std::uint64_t place = 1;
  int written = 0;
  for (int i = 0; i < kPlaces; ++i) {
    place = place * 6364136223846793005ull + 1442695040888963407ull;
    void* hint = reinterpret_cast<void*>(0x7e8000000000ull + ((place >> 24) & 0xFFFFFF0000ull));
    void* stack = ::mmap(hint, kStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (stack == MAP_FAILED) continue;  // taken, or refused: another place will do
    Run run{&pictures, {}};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstack(&attributes, stack, kStackBytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, write, &run), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    ::munmap(stack, kStackBytes);
    ++written;
    for (std::size_t p = 0; p < pictures.size(); ++p) {
      EXPECT_TRUE(run.written[p] == expected[p])
          << "picture " << p << " differs with the stack at " << stack;
    }
  }
  EXPECT_GT(written, kPlaces / 2) << "too few stacks could be placed";
}

// Every look at a picture file goes through the operating system: the size, the format's
// first bytes and the decoder's own read, so a disk that fails at any of them is reported,
// with its reason, instead of a picture.
TEST(PictureFileTest, APictureTheDiskFailsToGiveIsRefusedWithTheDisksReason) {
  using Operation = testing::FailingOperatingSystem::Operation;
  TempDir dir;
  const auto png = dir.path() / "red.png";
  std::shared_ptr<NSError> error;
  ASSERT_TRUE(writePNGFile(solid(4, 4, 1.0, 0.0, 0.0).get(), png, &error));
  const auto jpeg = std::filesystem::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg";
  const struct {
    const char* step;
    std::filesystem::path file;
    Operation failing;
    std::size_t failFrom;
  } kCases[] = {
      {.step = "the size", .file = jpeg, .failing = Operation::kFileCheck, .failFrom = 1},
      {.step = "the format's bytes", .file = png, .failing = Operation::kOpen, .failFrom = 1},
      {.step = "the PNG decoder's read", .file = png, .failing = Operation::kOpen, .failFrom = 2},
      {.step = "the JPEG decoder's read", .file = jpeg, .failing = Operation::kOpen, .failFrom = 2},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.step);
    auto* failing = new testing::FailingOperatingSystem(EIO, test.failFrom, test.failing);
    const ScopedProcessContext context{std::unique_ptr<OperatingSystem>(failing)};
    error.reset();
    EXPECT_FALSE(readPictureFile(test.file, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(),
              test.file.string() + ": cannot be read: Input/output error");
    const std::size_t asked =
        test.failing == Operation::kOpen ? failing->opens() : failing->fileChecks();
    EXPECT_GE(asked, test.failFrom) << "the failing call was never made";
  }
  // The same files read whole once the disk is good.
  for (const auto& file : {png, jpeg}) EXPECT_TRUE(readPictureFile(file, &error)) << file;
}

}  // namespace
}  // namespace platform
