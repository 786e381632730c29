// File: tests/platform/render/picture_fixtures.h
//
// Test helper: picture files of every format the renderer reads, made at test time with
// the formats' own libraries: PNG and PDF with cairo (and large PNGs row by row with libpng), JPEG with libjpeg (row by row, so
// that a 16384 x 16384 file costs little to make), HEIF with libheif's HEVC encoder, SVG
// as text. A failure to make one is a test failure.
//
// Header-only; link cairo (PkgConfig::PANGOCAIRO), PkgConfig::JPEG, PkgConfig::HEIF and
// PkgConfig::PNG.
// One thread per call.

#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::testing {

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using OwnedSurface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// `width` x `height` pixels, the left half `left` and the right half `right` (0xRRGGBB),
// transparent where `transparentRight` asks it of the right half.
inline OwnedSurface twoColourSurface(int width, int height, std::uint32_t left,
                                     std::uint32_t right, bool transparentRight = false) {
  OwnedSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* context = cairo_create(surface.get());
  const auto fill = [context](std::uint32_t rgb, double x, double w, double h) {
    cairo_set_source_rgb(context, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
    cairo_rectangle(context, x, 0, w, h);
    cairo_fill(context);
  };
  fill(left, 0, width / 2, height);
  if (!transparentRight) fill(right, width / 2, width - width / 2, height);
  cairo_destroy(context);
  cairo_surface_flush(surface.get());
  return surface;
}

inline void writePNG(cairo_surface_t* surface, const std::filesystem::path& file) {
  ASSERT_EQ(cairo_surface_write_to_png(surface, file.c_str()), CAIRO_STATUS_SUCCESS) << file;
}

// A PNG of `width` x `height` written row by row with libpng, so that a 12000 x 8000 file
// costs one row to make: `row` fills each row's R, G, B (and A when `alpha`) samples; the
// rows in Adam7's passes when `interlaced`.
inline void writePNGRows(const std::filesystem::path& file, int width, int height,
                         const std::function<void(int y, unsigned char* samples)>& row,
                         bool alpha = false, bool interlaced = false) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr) << file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_NE(info, nullptr);
  std::vector<unsigned char> samples(static_cast<std::size_t>(width) * (alpha ? 4 : 3));
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const int passes = interlaced ? png_set_interlace_handling(png) : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) {
      row(y, samples.data());
      png_write_row(png, samples.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  ASSERT_EQ(std::fclose(out), 0) << file;
}

// A one-page PDF of `width` x `height` points that `draw` fills.
inline void writePDF(const std::filesystem::path& file, double width, double height,
                     const std::function<void(cairo_t*)>& draw) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), width, height);
  cairo_t* context = cairo_create(surface);
  draw(context);
  cairo_show_page(context);
  cairo_destroy(context);
  cairo_surface_finish(surface);
  ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS) << file;
  cairo_surface_destroy(surface);
}

// A JPEG of `width` x `height` whose rows `row` fills as RGB bytes.
inline void writeJPEG(const std::filesystem::path& file, int width, int height,
                      const std::function<void(int y, unsigned char* rgb)>& row,
                      bool progressive = false) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr) << file;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, out);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    row(static_cast<int>(info.next_scanline), pixels.data());
    JSAMPROW rows[] = {pixels.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ASSERT_EQ(std::fclose(out), 0) << file;
}

// A HEIC file of `surface` (HEVC), with a thumbnail of at most `thumbnailSide` pixels a
// side when that is not 0.
inline void writeHEIF(const std::filesystem::path& file, cairo_surface_t* surface,
                      int thumbnailSide = 0) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  heif_image* image = nullptr;
  ASSERT_EQ(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              &image)
                .code,
            heif_error_Ok);
  ASSERT_EQ(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8).code,
            heif_error_Ok);
  int planeStride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &planeStride);
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    std::uint8_t* out = plane + static_cast<std::ptrdiff_t>(y) * planeStride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = in[x];
      const std::uint32_t a = p >> 24;
      const auto straight = [a](std::uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      out[4 * x] = static_cast<std::uint8_t>(straight((p >> 16) & 0xFF));
      out[4 * x + 1] = static_cast<std::uint8_t>(straight((p >> 8) & 0xFF));
      out[4 * x + 2] = static_cast<std::uint8_t>(straight(p & 0xFF));
      out[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
  }
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ASSERT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok)
      << "libheif has no HEVC encoder";
  heif_encoder_set_lossy_quality(encoder, 90);
  heif_encoder_set_parameter(encoder, "preset", "ultrafast");
  heif_image_handle* handle = nullptr;
  ASSERT_EQ(heif_context_encode_image(context, image, encoder, nullptr, &handle).code,
            heif_error_Ok);
  if (thumbnailSide > 0) {
    heif_image_handle* thumbnail = nullptr;
    ASSERT_EQ(heif_context_encode_thumbnail(context, image, handle, encoder, nullptr,
                                            thumbnailSide, &thumbnail)
                  .code,
              heif_error_Ok);
    if (thumbnail != nullptr) heif_image_handle_release(thumbnail);
  }
  heif_image_handle_release(handle);
  heif_encoder_release(encoder);
  ASSERT_EQ(heif_context_write_to_file(context, file.c_str()).code, heif_error_Ok) << file;
  heif_context_free(context);
  heif_image_release(image);
}

}  // namespace platform::testing
