// File: tests/platform/render/rendered_pixels.h
//
// Test helper: a PNG read back with cairo, with its pixels as 8-bit RGBA and the regions
// the tests ask about (a rectangle in points at a scale, colour counts). The renderer's
// own tests and the end-to-end tests of the programs that draw read their pictures
// through this, so that what they check is the file a person would look at.
//
// Header-only; link cairo (PkgConfig::PANGOCAIRO). One thread per object.

#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace platform::testing {

struct RGBA {
  int r = 0, g = 0, b = 0, a = 0;
  // Every channel within `tolerance` of `other`'s.
  bool near(const RGBA& other, int tolerance) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance && std::abs(a - other.a) <= tolerance;
  }
};

// A rectangle of whole pixels: [x0, x1) x [y0, y1).
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The pixels that a rectangle in points covers at `scale`.
inline PixelRect pixelRect(double x, double y, double width, double height, double scale) {
  return PixelRect{static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)),
                   static_cast<int>(std::ceil((x + width) * scale)),
                   static_cast<int>(std::ceil((y + height) * scale))};
}

class Pixels {
 public:
  // An empty picture (and a test failure) when the file is not a PNG cairo reads.
  explicit Pixels(const std::filesystem::path& png) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      ADD_FAILURE() << png << " is not a readable PNG: "
                    << cairo_status_to_string(cairo_surface_status(surface));
      cairo_surface_destroy(surface);
      return;
    }
    load(surface);
    cairo_surface_destroy(surface);
  }
  // A copy of an image surface's pixels.
  explicit Pixels(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    load(surface);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  RGBA at(int x, int y) const { return pixels_[static_cast<std::size_t>(y * width_ + x)]; }

  // How many pixels of `rect` (clipped to the picture) satisfy `test`.
  int count(const PixelRect& rect, const std::function<bool(const RGBA&)>& test) const {
    int n = 0;
    for (int y = std::max(0, rect.y0); y < std::min(height_, rect.y1); ++y) {
      for (int x = std::max(0, rect.x0); x < std::min(width_, rect.x1); ++x) {
        if (test(at(x, y))) ++n;
      }
    }
    return n;
  }
  PixelRect all() const { return PixelRect{0, 0, width_, height_}; }

 private:
  void load(cairo_surface_t* surface) {
    width_ = cairo_image_surface_get_width(surface);
    height_ = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    pixels_.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      for (int x = 0; x < width_; ++x) {
        const std::uint32_t p = row[x];
        const int a = opaque ? 255 : static_cast<int>(p >> 24);
        // Cairo keeps premultiplied alpha; the tests compare straight colours.
        const auto channel = [a](std::uint32_t c) {
          return a == 0 ? 0
                        : static_cast<int>((c * 255 + static_cast<std::uint32_t>(a) / 2) /
                                           static_cast<std::uint32_t>(a));
        };
        pixels_[static_cast<std::size_t>(y * width_ + x)] =
            RGBA{channel((p >> 16) & 0xFF), channel((p >> 8) & 0xFF), channel(p & 0xFF), a};
      }
    }
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<RGBA> pixels_;
};

}  // namespace platform::testing
