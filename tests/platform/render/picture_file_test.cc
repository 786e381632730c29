// Reading pictures (PNG, JPEG; everything else refused with a reason) and writing PNGs.

#include "platform/render/picture_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/temp_dir.h"
#include "tests/platform/render/rendered_pixels.h"

namespace platform {
namespace {

using platform::testing::Pixels;
using platform::testing::readFile;
using platform::testing::RGBA;
using platform::testing::TempDir;
using ::testing::HasSubstr;

// A picture of `width` x `height` in one colour.
CairoSurface solid(int width, int height, double r, double g, double b) {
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
  ASSERT_TRUE(writePNGFile(solid(12, 7, 1.0, 0.0, 0.0).get(), file, &error));
  CairoSurface read = readPictureFile(file, &error);
  ASSERT_TRUE(read) << error->localizedDescription();
  const Pixels pixels(read.get());
  EXPECT_EQ(pixels.width(), 12);
  EXPECT_EQ(pixels.height(), 7);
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
  huge.replace(16, 4, std::string("\x00\x01\x00\x00", 4));  // 65536 pixels wide
  const std::string jpeg =
      readFile(std::filesystem::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg");
  const struct {
    const char* label;
    std::string name;
    std::string bytes;  // empty: no file
    const char* reason;
  } kCases[] = {
      {"no file", "missing.png", "", "cannot be read"},
      {"text", "notes.png", "just some text, not a picture", "neither a PNG nor a JPEG"},
      {"a PNG cut short", "short.png", png.substr(0, png.size() / 2),
       "not a PNG that can be drawn"},
      {"a PNG too wide", "wide.png", huge, "65536x600 pixels"},
      {"a JPEG cut after its header", "short.jpg", jpeg.substr(0, 200),
       "not a JPEG that can be drawn"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const auto file = c.bytes.empty() ? dir.path() / c.name : dir.writeFile(c.name, c.bytes);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(readPictureFile(file, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), kPictureFileErrorDomain);
    EXPECT_THAT(error->localizedDescription(), HasSubstr(file.string()));
    EXPECT_THAT(error->localizedDescription(), HasSubstr(c.reason));
  }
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
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace platform
