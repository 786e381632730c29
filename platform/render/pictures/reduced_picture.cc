// File: platform/render/pictures/reduced_picture.cc
//
// PictureReduction (platform/render/pictures/picture_formats.h): a bitmap reduced by a whole
// factor while its rows are decoded, by the mean of each block in premultiplied colour.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/render/pictures/picture_formats.h"

namespace platform::picture_formats {
namespace {

// Rounds up, so a partial block at the right or bottom edge still gets a pixel: 10 pixels at
// factor 4 give 3.
int reducedSide(std::int64_t side, std::int64_t factor) {
  return static_cast<int>((side + factor - 1) / factor);
}

}  // namespace

// Whole division on each side, then the smaller quotient, keeps both sides at least as large as
// drawn: 1000 x 600 drawn at 300 x 200 gives factor 3 and a result of 334 x 200. A drawn side
// below 1 counts as 1, which avoids dividing by zero.
int PictureReduction::factorFor(std::int64_t width, std::int64_t height, int drawnWidth,
                                int drawnHeight, std::int64_t maxPixels) {
  std::int64_t factor = std::max<std::int64_t>(
      1, std::min(width / std::max(drawnWidth, 1), height / std::max(drawnHeight, 1)));
  // Here the bound wins over the drawn size: 4096 x 4096 drawn at full size with a bound of
  // 8388608 goes from factor 1 to 2, giving 2048 x 2048. The loop needs `maxPixels` to be at least
  // 1, since the result never shrinks below one pixel.
  while (std::int64_t{reducedSide(width, factor)} * reducedSide(height, factor) > maxPixels) {
    ++factor;
  }
  return static_cast<int>(factor);
}

// `factor_` is declared before `width_` and `height_`, so it is already raised to at least 1 when
// they divide by it.
PictureReduction::PictureReduction(int sourceWidth, int sourceHeight, int factor,
                                   bool rowsInOrder, bool opaque)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      factor_(std::max(factor, 1)),
      width_(reducedSide(sourceWidth, factor_)),
      height_(reducedSide(sourceHeight, factor_)),
      rowsInOrder_(rowsInOrder),
      opaque_(opaque) {}

bool PictureReduction::start(const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  surface_ = newImageSurface(opaque_ ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, width_, height_,
                             file, error);
  if (!surface_) return false;
  // Four 64-bit sums a block: rows in order need one row of blocks, reused after each flush, while
  // rows in any order need every block until `finish`.
  const std::size_t blocks =
      static_cast<std::size_t>(width_) * (rowsInOrder_ ? 1 : static_cast<std::size_t>(height_));
  try {
    sums_.assign(4 * blocks, 0);
  } catch (const std::bad_alloc&) {
    surface_.reset();
    setError(error, unreadablePictureError(file, "it cannot be held in memory at " +
                                                     std::to_string(width_) + "x" +
                                                     std::to_string(height_) + " pixels"));
    return false;
  }
  // Cairo requires a flush before its pixels are written directly, as `flushBlockRow` does;
  // `finish` marks them dirty afterwards.
  cairo_surface_flush(surface_.get());
  blockRow_ = 0;
  return true;
}

// With rows in order, `y` must not go back to an earlier row of blocks: that one is already
// written, and its pixels would be added to the current sums.
void PictureReduction::addRow(int y, int first, int step, const std::uint8_t* rgba, int count) {
  if (y < 0 || y >= sourceHeight_ || count <= 0) return;
  const int blockRow = y / factor_;
  if (rowsInOrder_) {
    // Rows come in order: every row of blocks above this one is complete.
    while (blockRow_ < blockRow) flushBlockRow(blockRow_++);
  }
  std::uint64_t* sums =
      sums_.data() + (rowsInOrder_ ? 0 : 4 * static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(width_));
  if (first == 0 && step == 1) {
    // Pixels beyond the source width would index a block past the end of the sums.
    count = std::min(count, sourceWidth_);
    // A block's share of one row fits 32 bits: at most 16384 pixels of 255 * 255.
    for (int block = 0, x = 0; x < count; ++block) {
      std::uint32_t red = 0, green = 0, blue = 0, alpha = 0;
      for (const int end = std::min(x + factor_, count); x < end; ++x) {
        const std::uint8_t* pixel = rgba + 4 * static_cast<std::size_t>(x);
        const std::uint32_t a = pixel[3];
        red += pixel[0] * a;
        green += pixel[1] * a;
        blue += pixel[2] * a;
        alpha += a;
      }
      std::uint64_t* sum = sums + 4 * static_cast<std::size_t>(block);
      sum[0] += red;
      sum[1] += green;
      sum[2] += blue;
      // The factor 255 is applied in 64 bits, putting alpha on the same scale as the colour sums,
      // which are already products of two bytes.
      sum[3] += std::uint64_t{alpha} * 255;
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    // An interlaced pass with first 4 and step 8 lands on x = 4, 12, 20, which at factor 4 are
    // blocks 1, 3 and 5.
    const std::int64_t x = first + std::int64_t{i} * step;
    if (x < 0 || x >= sourceWidth_) continue;
    const std::uint8_t* pixel = rgba + 4 * static_cast<std::size_t>(i);
    const std::uint32_t a = pixel[3];
    std::uint64_t* sum = sums + 4 * static_cast<std::size_t>(x / factor_);
    sum[0] += pixel[0] * a;
    sum[1] += pixel[1] * a;
    sum[2] += pixel[2] * a;
    sum[3] += a * 255;
  }
}

void PictureReduction::flushBlockRow(int blockRow) {
  if (blockRow >= height_) return;
  std::uint64_t* sums =
      sums_.data() + (rowsInOrder_ ? 0 : 4 * static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(width_));
  // Edge blocks are divided by the pixels they really cover: with 10 source rows at factor 4, the
  // last row of blocks has 2.
  const std::int64_t blockHeight =
      std::min<std::int64_t>(factor_, sourceHeight_ - std::int64_t{blockRow} * factor_);
  auto* out = reinterpret_cast<std::uint32_t*>(
      cairo_image_surface_get_data(surface_.get()) +
      static_cast<std::ptrdiff_t>(blockRow) * cairo_image_surface_get_stride(surface_.get()));
  for (int block = 0; block < width_; ++block) {
    const std::int64_t blockWidth =
        std::min<std::int64_t>(factor_, sourceWidth_ - std::int64_t{block} * factor_);
    // Every sum is of values times 255 over the block's pixels: the mean, rounded.
    const std::uint64_t whole = static_cast<std::uint64_t>(blockWidth * blockHeight) * 255;
    std::uint64_t* sum = sums + 4 * static_cast<std::size_t>(block);
    // One opaque red pixel in a 2 x 2 block sums to 65025 for both red and alpha, and `whole` is
    // 1020, so both come out as 64. Equal scaling and rounding keep colour from exceeding alpha,
    // as premultiplied pixels need.
    const auto mean = [whole](std::uint64_t value) {
      return static_cast<std::uint32_t>((value + whole / 2) / whole);
    };
    const std::uint32_t alpha = opaque_ ? 0xFF : mean(sum[3]);
    out[block] = (alpha << 24) | (mean(sum[0]) << 16) | (mean(sum[1]) << 8) | mean(sum[2]);
    // The same sums serve the next row of blocks, so they must start again from zero.
    if (rowsInOrder_) std::fill_n(sum, 4, 0);
  }
}

CairoSurface PictureReduction::finish() {
  // Rows in order still have their last row of blocks unwritten here, along with those no source
  // row reached; otherwise nothing has been written yet.
  for (int row = rowsInOrder_ ? blockRow_ : 0; row < height_; ++row) flushBlockRow(row);
  blockRow_ = height_;
  sums_ = {};
  cairo_surface_mark_dirty(surface_.get());
  // Ownership passes to the caller and `surface_` becomes null, so neither `addRow` nor `finish`
  // may follow without a new `start`.
  return std::move(surface_);
}

}  // namespace platform::picture_formats
