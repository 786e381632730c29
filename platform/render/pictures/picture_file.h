// File: platform/render/pictures/picture_file.h
//
// Picture files in and out of the renderer: reading a picture file (PNG, JPEG, HEIF, PDF,
// SVG or GIF, told apart by their bytes, not by the name) at the size it is drawn, and
// writing a surface as a PNG file. Cairo reads PNG itself; JPEG is decoded with libjpeg,
// HEIF/HEIC with libheif, PDF with poppler, SVG with librsvg and GIF (its first frame, on
// its logical screen) with giflib.
//
// A picture file is content from outside (a bundle's catalogue, a downloaded attachment),
// so what it may cost is bounded before anything is decoded: at most kPictureFileMaxSide
// pixels a side, at most kPictureDecodeMaxPixels pixels decoded (kHEIFDecodeMaxPixels for
// HEIF; a JPEG is decoded at the reduced scale it is drawn at, a PNG or GIF larger than it
// is drawn row by row into the picture reduced by a whole factor, so that only the drawn
// size counts; a HEIF picture above the bound is refused), and vector documents are drawn
// at the size they are drawn.
// Every fault is an error value that names the file and says what was wrong, in the
// words of every reader of the platform, never a crash.
//
// Callers: the view renderer and the banner tool, on the thread that renders. A
// PictureFile and a surface belong to one thread at a time; the functions share no state
// but the kept decodes of decodeKeptPicture, which are guarded.
//
// Example:
//   std::shared_ptr<platform::NSError> error;
//   auto picture = platform::openPictureFile(image.filePath(), platform::kEveryPictureFormat,
//                                            &error);
//   platform::CairoSurface pixels = picture ? picture->decode(88, 88, &error) : nullptr;
//   if (!pixels) { /* error->localizedDescription() says why */ }

#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/cg_geometry.h"

namespace platform {

struct CairoSurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
// Owns one reference to a cairo surface.
using CairoSurface = std::unique_ptr<cairo_surface_t, CairoSurfaceRelease>;

struct CairoContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using CairoContext = std::unique_ptr<cairo_t, CairoContextRelease>;

// A picture file's fault is an error of NSCocoaErrorDomain in the words every reader
// uses (platform/foundation/file_fault.h): "FILE: cannot be read: ...", "FILE: is not
// valid JPEG (...)", "FILE: expected a picture of at most 16384 pixels a side, not ...",
// "FILE: cannot be written: ...". This domain is for what goes wrong in drawing itself,
// about no file: a view or picture too large to hold in memory (ENOMEM) or to draw (EINVAL).
inline constexpr std::string_view kPictureFileErrorDomain = "PictureFileErrorDomain";

// Pictures larger than this many pixels a side are refused, before any pixel is decoded.
inline constexpr int kPictureFileMaxSide = 16384;
// The most pixels a picture is decoded or rasterised at: 32 MiB as cairo's 4-byte
// pixels, so that drawing a picture stays within a notification extension's memory
// (a 4096 x 2048 PNG is drawn; a 4096 x 4096 one is refused).
inline constexpr std::int64_t kPictureDecodeMaxPixels = std::int64_t{1} << 23;
// The same for HEIF pictures, lower because libheif's decoder and colour conversion hold
// about 9 bytes a pixel at their peak: 3 M pixels (an iPhone's full screen at 3x,
// 1125 x 2436, is drawn; 2048 x 2048 is not).
inline constexpr std::int64_t kHEIFDecodeMaxPixels = std::int64_t{3} << 20;

enum class PictureFormat { kPNG, kJPEG, kHEIF, kPDF, kSVG, kGIF };

inline constexpr PictureFormat kEveryPictureFormat[] = {
    PictureFormat::kPNG, PictureFormat::kJPEG, PictureFormat::kHEIF, PictureFormat::kPDF,
    PictureFormat::kSVG};
// What a notification's picture attachment may be drawn from (a GIF: its first frame).
inline constexpr PictureFormat kAttachmentPictureFormats[] = {
    PictureFormat::kPNG, PictureFormat::kJPEG, PictureFormat::kGIF};

// "PNG", "JPEG", "HEIF", "PDF", "SVG", "GIF".
[[nodiscard]] std::string_view pictureFormatName(PictureFormat format);

// One opened picture file: its format and size are known, no pixel is decoded yet.
class PictureFile {
 public:
  virtual ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  PictureFormat format() const { return format_; }
  const std::filesystem::path& path() const { return path_; }
  // PDF and SVG: drawn from their vector form.
  bool isVector() const { return format_ == PictureFormat::kPDF || format_ == PictureFormat::kSVG; }
  // Bitmaps: the size in pixels. Vectors: the document's own size in points (a PDF's
  // first page, an SVG's width and height or else its viewBox).
  CGSize naturalSize() const { return naturalSize_; }

  // The picture as an image surface for drawing at `width` x `height` pixels. A bitmap
  // comes at its own size or, where the format can decode at a reduced scale (JPEG, in
  // eighths; PNG and GIF, by whole factors), at a reduced size that is no smaller than
  // asked, and smaller still where the pixel bound needs it; a vector is
  // rasterised at exactly that size, stretched. Null with an error when the surface would
  // have more than kPictureDecodeMaxPixels pixels or the content is broken.
  [[nodiscard]] virtual CairoSurface decode(int width, int height,
                                            std::shared_ptr<NSError>* error) = 0;

  // The size decode(width, height) gives, where it is known without decoding; absent
  // otherwise. What is kept of a decode (decodeKeptPicture) is shared by the requests
  // that give the same picture.
  [[nodiscard]] virtual std::optional<CGSize> decodedSize(int width, int height) const;

  // Vectors only: draws the document stretched over `rect` of `context`'s user space,
  // straight into the context (so at whatever resolution it has). False with an error
  // for a bitmap or a document that cannot be drawn. A hostile document can leave the
  // context in cairo's error state for good (a matrix without an inverse), so give it a
  // context of its own, as decode does.
  [[nodiscard]] virtual bool drawVector(cairo_t* context, const CGRect& rect,
                                        std::shared_ptr<NSError>* error);

 protected:
  PictureFile(PictureFormat format, std::filesystem::path path, CGSize naturalSize);

 private:
  const PictureFormat format_;
  const std::filesystem::path path_;
  const CGSize naturalSize_;
};

// Opens `file` if its bytes are one of the `accepted` formats; null with an error that
// names the file otherwise (missing, unreadable, another format, a header out of bounds).
[[nodiscard]] std::unique_ptr<PictureFile> openPictureFile(
    const std::filesystem::path& file, std::span<const PictureFormat> accepted,
    std::shared_ptr<NSError>* error);

// picture->decode(width, height, error), kept for the process: a program draws the same
// bundle picture or attachment on every screen, each of which would decode it again. What
// is kept is known by the file's name, inode, size and time and by the decoded size (else
// the asked size), so that a file changed on disk is decoded anew; a decode that failed
// is kept as its error. At most kKeptPictureBytes of pixels are kept, the least recently
// used given up first; a larger picture is not kept. The surface given is shared: it is
// drawn from, never drawn into.
inline constexpr std::size_t kKeptPictureBytes = std::size_t{16} << 20;
[[nodiscard]] CairoSurface decodeKeptPicture(PictureFile& picture, int width, int height,
                                             std::shared_ptr<NSError>* error);

// The picture in `file` (any format) at its own size (a vector at one pixel per point),
// as an image surface; null with an error otherwise.
[[nodiscard]] CairoSurface readPictureFile(const std::filesystem::path& file,
                                           std::shared_ptr<NSError>* error);

// Writes `surface` (an image surface) to `file` as PNG, as an output file of the command line
// is written (output_file.h): a regular file is replaced whole, /dev/stdout and the like are
// written through. False with an error that names the file and the system's reason (no such
// folder, permission, disk full); then a file that was there is as it was.
[[nodiscard]] bool writePNGFile(cairo_surface_t* surface, const std::filesystem::path& file,
                                std::shared_ptr<NSError>* error);

}  // namespace platform
