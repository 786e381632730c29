// File: tools/picture_compare/picture_comparison.cc

#include "tools/picture_compare/picture_comparison.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace picture_compare {
namespace {

using platform::CairoSurface;

// cairo's pixels: one 32-bit word each, alpha in the top byte and the colours premultiplied
// by it. RGB24 leaves the top byte undefined, so it is read as opaque.
class PixelReader {
 public:
  explicit PixelReader(cairo_surface_t* surface)
      : data_(cairo_image_surface_get_data(surface)),
        stride_(cairo_image_surface_get_stride(surface)),
        width_(cairo_image_surface_get_width(surface)),
        height_(cairo_image_surface_get_height(surface)),
        opaque_(cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {}

  int width() const { return width_; }
  int height() const { return height_; }
  bool covers(int x, int y) const { return x < width_ && y < height_; }
  std::uint32_t at(int x, int y) const {
    std::uint32_t word;
    std::memcpy(&word, data_ + static_cast<std::ptrdiff_t>(y) * stride_ + x * 4, sizeof word);
    return opaque_ ? (word | 0xff000000u) : word;
  }

 private:
  const unsigned char* data_;
  int stride_, width_, height_;
  bool opaque_;
};

// The pixel as it shows over black and over white, as 8-bit sRGB.
struct Shown {
  std::array<std::uint8_t, 3> overBlack, overWhite;
};

Shown shown(std::uint32_t word) {
  const int a = static_cast<int>(word >> 24);
  const std::array<int, 3> premultiplied{static_cast<int>((word >> 16) & 0xff),
                                         static_cast<int>((word >> 8) & 0xff),
                                         static_cast<int>(word & 0xff)};
  Shown s{};
  for (std::size_t i = 0; i < 3; ++i) {
    s.overBlack[i] = static_cast<std::uint8_t>(premultiplied[i]);
    s.overWhite[i] = static_cast<std::uint8_t>(std::min(255, premultiplied[i] + 255 - a));
  }
  return s;
}

// sRGB to CIE Lab (D50, as lcms2's delta E expects). Made once; without the transform's
// cache, so that any thread may use it at once.
cmsHTRANSFORM sRGBToLab() {
  static const cmsHTRANSFORM transform = [] {
    cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM made = cmsCreateTransform(sRGB, TYPE_RGB_8, lab, TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    cmsCloseProfile(sRGB);
    cmsCloseProfile(lab);
    return made;
  }();
  return transform;
}

// The delta E 2000 of pixel pairs, in batches: lcms2 converts many pixels per call far
// faster than one at a time, and only the pixels whose bytes differ are converted at all.
class DistanceBatch {
 public:
  static constexpr std::size_t kSize = 4096;

  // Queues a pair; run the batch once it is full.
  void add(std::uint32_t approved, std::uint32_t fresh, std::size_t where) {
    const Shown a = shown(approved), b = shown(fresh);
    rgb_.insert(rgb_.end(), a.overBlack.begin(), a.overBlack.end());
    rgb_.insert(rgb_.end(), b.overBlack.begin(), b.overBlack.end());
    rgb_.insert(rgb_.end(), a.overWhite.begin(), a.overWhite.end());
    rgb_.insert(rgb_.end(), b.overWhite.begin(), b.overWhite.end());
    where_.push_back(where);
  }
  bool full() const { return where_.size() >= kSize; }

  // Calls done(where, distance) for every queued pair, then empties the batch.
  template <typename Done>
  void run(Done&& done) {
    const std::size_t pairs = where_.size();
    if (pairs == 0) return;
    lab_.resize(pairs * 4);
    cmsDoTransform(sRGBToLab(), rgb_.data(), lab_.data(), static_cast<cmsUInt32Number>(pairs * 4));
    for (std::size_t i = 0; i < pairs; ++i) {
      const cmsCIELab* four = &lab_[i * 4];
      const double overBlack = cmsCIE2000DeltaE(&four[0], &four[1], 1, 1, 1);
      const double overWhite = cmsCIE2000DeltaE(&four[2], &four[3], 1, 1, 1);
      done(where_[i], std::max(overBlack, overWhite));
    }
    rgb_.clear();
    where_.clear();
  }

 private:
  std::vector<std::uint8_t> rgb_;
  std::vector<cmsCIELab> lab_;
  std::vector<std::size_t> where_;
};

// The place of pixel (x, y) in a row-by-row list of a picture `width` pixels wide.
std::size_t indexOf(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

void include(std::optional<PixelBox>& box, int x, int y) {
  if (!box) {
    box = PixelBox{x, y, 1, 1};
    return;
  }
  const int x1 = std::max(box->x + box->width, x + 1);
  const int y1 = std::max(box->y + box->height, y + 1);
  box->x = std::min(box->x, x);
  box->y = std::min(box->y, y);
  box->width = x1 - box->x;
  box->height = y1 - box->y;
}

}  // namespace

PictureComparison comparePictures(cairo_surface_t* approved, cairo_surface_t* fresh,
                                  const PictureComparisonOptions& options) {
  cairo_surface_flush(approved);
  cairo_surface_flush(fresh);
  const PixelReader a(approved), b(fresh);
  PictureComparison result;
  result.approvedWidth = a.width();
  result.approvedHeight = a.height();
  result.newWidth = b.width();
  result.newHeight = b.height();
  // The verdicts are the new picture's pixels: what the approved one covers beyond it is
  // counted, never laid out, so that an approved picture of another size costs no more
  // than the new one.
  result.width = b.width();
  result.height = b.height();
  const std::int64_t unionWidth = std::max(a.width(), b.width());
  const std::int64_t unionHeight = std::max(a.height(), b.height());
  result.pixels = unionWidth * unionHeight;
  result.tolerance = std::max(0.0, (1.0 - options.perceptualPrecision) * 100.0);
  // At a perceptual precision of 1 every pixel whose bytes differ is changed, even one
  // that lcms2 computes a distance of 0 for.
  const bool exact = options.perceptualPrecision >= 1.0;
  result.verdicts.assign(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height),
                         PixelVerdict::kSame);

  DistanceBatch batch;
  auto judge = [&](std::size_t where, double distance) {
    result.maxDeltaE = std::max(result.maxDeltaE, distance);
    result.verdicts[where] =
        exact || distance > result.tolerance ? PixelVerdict::kChanged : PixelVerdict::kTolerated;
  };
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const std::size_t where = indexOf(x, y, result.width);
      if (!a.covers(x, y) || !b.covers(x, y)) {
        result.verdicts[where] = PixelVerdict::kChanged;
        continue;
      }
      const std::uint32_t before = a.at(x, y), after = b.at(x, y);
      if (before == after) continue;
      batch.add(before, after, where);
      if (batch.full()) batch.run(judge);
    }
  }
  batch.run(judge);

  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const PixelVerdict verdict = result.verdicts[indexOf(x, y, result.width)];
      if (verdict == PixelVerdict::kSame) continue;
      ++result.differing;
      if (verdict == PixelVerdict::kChanged) {
        ++result.changed;
        include(result.changedBox, x, y);
      }
    }
  }
  // The rest of the union lies outside the new picture: changed, every pixel of it.
  const std::int64_t outside = result.pixels - std::int64_t{result.width} * result.height;
  result.differing += outside;
  result.changed += outside;
  // The share that may change, as a whole number of pixels; the small allowance keeps a
  // share such as 0.3 of 10 pixels from rounding down to 2.
  const double allowed = std::floor((1.0 - options.precision) * static_cast<double>(result.pixels) + 1e-6);
  result.matches = result.sameSize() && static_cast<double>(result.changed) <= allowed;
  return result;
}

CairoSurface diffPicture(cairo_surface_t* fresh, cairo_surface_t* approved,
                         const PictureComparison& comparison, std::shared_ptr<platform::NSError>* error) {
  const int width = std::max(comparison.width, 1), height = std::max(comparison.height, 1);
  CairoSurface diff(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(diff.get()) != CAIRO_STATUS_SUCCESS) {
    platform::setError(error, platform::NSError::errorWithDomain(
                                  platform::kPictureFileErrorDomain, ENOMEM,
                                  "the diff picture of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels cannot be made"));
    return nullptr;
  }
  cairo_surface_flush(fresh);
  cairo_surface_flush(approved);
  const PixelReader b(fresh), a(approved);
  unsigned char* data = cairo_image_surface_get_data(diff.get());
  const int stride = cairo_image_surface_get_stride(diff.get());
  for (int y = 0; y < comparison.height; ++y) {
    for (int x = 0; x < comparison.width; ++x) {
      std::uint32_t out;
      switch (comparison.verdicts[indexOf(x, y, comparison.width)]) {
        case PixelVerdict::kChanged:
          out = 0xffff00b4u;
          break;
        case PixelVerdict::kTolerated:
          out = 0xffffb000u;
          break;
        default: {
          // The picture itself, faded, so that the marks stand out and still show where
          // on the picture they are.
          const std::uint32_t word = b.covers(x, y) ? b.at(x, y) : a.at(x, y);
          const auto s = shown(word).overWhite;
          const double luma = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
          const auto grey = static_cast<std::uint32_t>(std::lround(255.0 - (255.0 - luma) * 0.3));
          out = 0xff000000u | grey << 16 | grey << 8 | grey;
        }
      }
      std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &out, sizeof out);
    }
  }
  cairo_surface_mark_dirty(diff.get());
  if (comparison.changedBox) {
    const PixelBox& box = *comparison.changedBox;
    platform::CairoContext context(cairo_create(diff.get()));
    cairo_set_source_rgb(context.get(), 1.0, 0.0, 180.0 / 255.0);
    cairo_set_line_width(context.get(), 2.0);
    constexpr double kMargin = 4.0;
    cairo_rectangle(context.get(), box.x - kMargin, box.y - kMargin, box.width + 2 * kMargin,
                    box.height + 2 * kMargin);
    cairo_stroke(context.get());
  }
  return diff;
}

}  // namespace picture_compare
