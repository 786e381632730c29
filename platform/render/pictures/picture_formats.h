// File: platform/render/pictures/picture_formats.h
//
// Inside the renderer only: the readers of each picture format behind openPictureFile
// (platform/render/pictures/picture_file.h), one file each, and what they share. Each reader is
// handed a file whose first bytes are of its format and gives an opened PictureFile, or
// null with an error made by pictureError.

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/render/pictures/picture_file.h"

namespace platform::picture_formats {

// A fault of a picture file, in FileFault's words (platform/foundation/file_fault.h) with
// Foundation's code for its kind.
[[nodiscard]] std::shared_ptr<NSError> pictureError(const FileFault& fault);
// "FILE: cannot be read: REASON".
[[nodiscard]] std::shared_ptr<NSError> unreadablePictureError(const std::filesystem::path& file,
                                                              std::string_view reason);
// "FILE: is not valid FORMAT (DETAIL)": the decoder refused the bytes.
[[nodiscard]] std::shared_ptr<NSError> invalidPictureError(const std::filesystem::path& file,
                                                           std::string_view format,
                                                           std::string_view detail);
// "FILE: expected EXPECTED, not FOUND": a readable picture that is not one that is drawn.
[[nodiscard]] std::shared_ptr<NSError> unexpectedPictureError(const std::filesystem::path& file,
                                                              std::string_view expected,
                                                              std::string_view found = {});

// The error for a picture whose decoded size would be above `bound` pixels.
[[nodiscard]] std::shared_ptr<NSError> overBudgetError(
    const std::filesystem::path& file, std::int64_t width, std::int64_t height,
    std::int64_t bound = kPictureDecodeMaxPixels);

// Whether `width` x `height` lies within kPictureFileMaxSide a side and has pixels.
[[nodiscard]] bool isDrawableSize(std::int64_t width, std::int64_t height);
// The error for a picture of `width` x `height` pixels, beyond kPictureFileMaxSide a side.
[[nodiscard]] std::shared_ptr<NSError> sideBoundError(const std::filesystem::path& file,
                                                      std::int64_t width, std::int64_t height);

// A new ARGB32 image surface, or null with an error (too large for cairo or for memory).
[[nodiscard]] CairoSurface newImageSurface(cairo_format_t format, int width, int height,
                                           const std::filesystem::path& file,
                                           std::shared_ptr<NSError>* error);

// A picture reduced by a whole factor as its rows are decoded, for a bitmap whose own size
// is more than it is drawn at (or more than the pixel bound): each pixel of the result is
// the mean, in premultiplied colour, of a factor x factor block of the source (a narrower
// or shorter block at the right and bottom edges), so that the decoder holds a row or a few
// of the source and the result holds the drawn size. Rows given in order (a sequential
// PNG, a GIF's frame that is not interlaced) are summed one row of blocks at a time; rows
// in any order (the passes of an interlaced picture) are summed over the whole result.
class PictureReduction {
 public:
  // The largest factor at which a `width` x `height` picture still covers `drawnWidth` x
  // `drawnHeight`, raised until the result holds at most `maxPixels` pixels (a picture
  // drawn larger than its own size is reduced only for the bound).
  [[nodiscard]] static int factorFor(std::int64_t width, std::int64_t height, int drawnWidth,
                                     int drawnHeight, std::int64_t maxPixels);
  // The most pixels a reduction whose rows come in any order may have: its sums take 32
  // bytes a pixel.
  static constexpr std::int64_t kUnorderedMaxPixels = kPictureDecodeMaxPixels / 8;

  // A result RGB24 when `opaque`, else ARGB32; source pixels never given count as
  // transparent black.
  PictureReduction(int sourceWidth, int sourceHeight, int factor, bool rowsInOrder, bool opaque);
  PictureReduction(const PictureReduction&) = delete;
  PictureReduction& operator=(const PictureReduction&) = delete;

  // Makes the result's surface and the sums; false with an error naming `file` when they
  // cannot be held in memory.
  [[nodiscard]] bool start(const std::filesystem::path& file, std::shared_ptr<NSError>* error);

  int width() const { return width_; }
  int height() const { return height_; }

  // The source row `y`, `count` pixels of R, G, B, A bytes (not premultiplied) at x =
  // first, first + step, ...: sequential rows have first 0 and step 1.
  void addRow(int y, int first, int step, const std::uint8_t* rgba, int count);

  // The result, once every row was given.
  [[nodiscard]] CairoSurface finish();

 private:
  void flushBlockRow(int blockRow);

  const int sourceWidth_;
  const int sourceHeight_;
  const int factor_;
  const int width_;
  const int height_;
  const bool rowsInOrder_;
  const bool opaque_;
  // Premultiplied sums (R*A, G*A, B*A, A*255) of each block: one row of blocks when the
  // rows come in order, every block otherwise.
  std::vector<std::uint64_t> sums_;
  int blockRow_ = 0;  // the row of blocks being summed, when the rows come in order
  CairoSurface surface_;
};

// Which pass over the pixels the PNG writer makes of an opaque picture: the widest the
// processor runs (AVX2 where it has it), or the portable one; both give the same bytes.
enum class PNGPixelPass { kWidest, kPortable };

// The PNG file of an image surface of cairo's ARGB32 or RGB24 format, as writePNGFile
// writes it, or nothing with the reason in `reason`.
[[nodiscard]] std::optional<std::string> encodePNG(cairo_surface_t* surface, PNGPixelPass pass,
                                                   std::string* reason);

// A PictureFile whose constructor the readers may call.
class PictureFileBase : public PictureFile {
 protected:
  using PictureFile::PictureFile;
};

// Whether the first bytes of a file are an ISO media file of a HEIF brand (HEIC, AVIF, ...).
[[nodiscard]] bool looksLikeHEIF(const unsigned char* bytes, std::size_t size);

[[nodiscard]] std::unique_ptr<PictureFile> openJPEG(const std::filesystem::path& file,
                                                    std::shared_ptr<NSError>* error);
[[nodiscard]] std::unique_ptr<PictureFile> openHEIF(const std::filesystem::path& file,
                                                    std::shared_ptr<NSError>* error);
[[nodiscard]] std::unique_ptr<PictureFile> openGIF(const std::filesystem::path& file,
                                                   std::shared_ptr<NSError>* error);
[[nodiscard]] std::unique_ptr<PictureFile> openPDF(const std::filesystem::path& file,
                                                   std::shared_ptr<NSError>* error);
[[nodiscard]] std::unique_ptr<PictureFile> openSVG(const std::filesystem::path& file,
                                                   std::uintmax_t size,
                                                   std::shared_ptr<NSError>* error);

}  // namespace platform::picture_formats
