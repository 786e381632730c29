// File: platform/render/pictures/gif_picture.cc
//
// GIF with giflib: the first frame, as a notification's thumbnail shows an animated GIF
// before it is opened. The frame is drawn on the GIF's logical screen (transparent where
// the frame does not cover it, and where the frame's transparent colour is), whose size is
// checked against the side bound before any pixel is decoded; a screen larger than it is
// drawn (or than the pixel bound) is reduced as the frame's lines are read. Only the
// records up to the first frame are read, however many frames follow.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/process_context.h"
#include "platform/render/pictures/picture_formats.h"

namespace platform::picture_formats {
namespace {

// Interlaced frames come in four passes of rows.
constexpr int kPassStart[] = {0, 4, 2, 1};
constexpr int kPassStep[] = {8, 8, 4, 2};

// Reads the lines of the frame whose descriptor giflib has just read, handing each to
// `line` with its row in the frame, in the order they come; false when giflib fails.
template <typename Line>
bool forEachLine(GifFileType* gif, const Line& line) {
  const GifImageDesc& frame = gif->Image;
  std::vector<GifPixelType> row(static_cast<std::size_t>(frame.Width));
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = frame.Interlace ? kPassStart[pass] : 0;
    const int step = frame.Interlace ? kPassStep[pass] : 1;
    for (int y = start; y < frame.Height; y += step) {
      if (DGifGetLine(gif, row.data(), frame.Width) != GIF_OK) return false;
      line(y, row.data());
    }
  }
  return true;
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifClose>;

std::string gifReason(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

GifHandle openGifFile(const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  const SystemResult<int> opened = os().openForReading(file);
  if (!opened.ok()) {
    setError(error, unreadablePictureError(file, errnoText(opened.error)));
    return nullptr;
  }
  const int fd = opened.value;
  int code = 0;
  // Takes the descriptor over, and closes it when it fails too.
  GifHandle gif(DGifOpenFileHandle(fd, &code));
  if (!gif) setError(error, invalidPictureError(file, "GIF", gifReason(code)));
  return gif;
}

// The transparent colour index a graphics control extension sets, or -1.
int transparentIndexOf(const GifByteType* extension) {
  GraphicsControlBlock control;
  if (extension == nullptr || DGifExtensionToGCB(extension[0], extension + 1, &control) != GIF_OK) {
    return -1;
  }
  return control.TransparentColor;
}

class GIFPicture final : public PictureFileBase {
 public:
  GIFPicture(std::filesystem::path file, int width, int height)
      : PictureFileBase(PictureFormat::kGIF, std::move(file), CGSize{double(width), double(height)}),
        width_(width),
        height_(height) {}

  CairoSurface decode(int width, int height, std::shared_ptr<NSError>* error) override {
    GifHandle gif = openGifFile(path(), error);
    if (!gif) return nullptr;
    int transparent = -1;
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return failed(gif.get(), error);
      if (record == TERMINATE_RECORD_TYPE) {
        setError(error, invalidPictureError(path(), "GIF", "it has no frame"));
        return nullptr;
      }
      if (record == EXTENSION_RECORD_TYPE) {
        int function = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &function, &block) != GIF_OK) return failed(gif.get(), error);
        if (function == GRAPHICS_EXT_FUNC_CODE) transparent = transparentIndexOf(block);
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return failed(gif.get(), error);
        }
        continue;
      }
      if (record == IMAGE_DESC_RECORD_TYPE) {
        return firstFrame(gif.get(), transparent, width, height, error);
      }
    }
  }

 private:
  CairoSurface failed(GifFileType* gif, std::shared_ptr<NSError>* error) const {
    setError(error, invalidPictureError(path(), "GIF", gifReason(gif->Error)));
    return nullptr;
  }

  // The frame whose descriptor comes next, drawn on the logical screen: at its own size,
  // or, when that is more than `drawnWidth` x `drawnHeight` or the pixel bound, reduced
  // by a whole factor as its lines are read.
  CairoSurface firstFrame(GifFileType* gif, int transparent, int drawnWidth, int drawnHeight,
                          std::shared_ptr<NSError>* error) const {
    if (DGifGetImageDesc(gif) != GIF_OK) return failed(gif, error);
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr) {
      setError(error, invalidPictureError(path(), "GIF", "its first frame has no colour table"));
      return nullptr;
    }
    // The frame's rows are read whole (giflib wants them so), then cut at the screen.
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Width > kPictureFileMaxSide ||
        frame.Height > kPictureFileMaxSide) {
      setError(error, sideBoundError(path(), frame.Width, frame.Height));
      return nullptr;
    }
    // An interlaced frame's passes are summed over the whole result, bounded more tightly.
    const int factor = PictureReduction::factorFor(
        width_, height_, drawnWidth, drawnHeight,
        frame.Interlace ? PictureReduction::kUnorderedMaxPixels : kPictureDecodeMaxPixels);
    if (factor > 1) return reducedFrame(gif, *colours, transparent, factor, error);
    if (std::int64_t{frame.Width} * frame.Height > kPictureDecodeMaxPixels) {
      setError(error, overBudgetError(path(), frame.Width, frame.Height));
      return nullptr;
    }
    CairoSurface surface = newImageSurface(CAIRO_FORMAT_ARGB32, width_, height_, path(), error);
    if (!surface) return nullptr;
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    std::memset(pixels, 0, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_));

    const bool read = forEachLine(gif, [&](int y, const GifPixelType* row) {
      const int screenY = frame.Top + y;
      if (screenY < 0 || screenY >= height_) return;
      auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(screenY) * stride);
      for (int x = 0; x < frame.Width; ++x) {
        const int screenX = frame.Left + x;
        const int index = row[x];
        if (screenX < 0 || screenX >= width_ || index == transparent ||
            index >= colours->ColorCount) {
          continue;
        }
        const GifColorType& colour = colours->Colors[index];
        out[screenX] = 0xFF000000u | (std::uint32_t{colour.Red} << 16) |
                       (std::uint32_t{colour.Green} << 8) | std::uint32_t{colour.Blue};
      }
    });
    if (!read) return failed(gif, error);
    cairo_surface_mark_dirty(surface.get());
    return surface;
  }

  // The frame on the logical screen reduced by `factor`, from one line of it at a time:
  // the screen beyond the frame, and its transparent colour, are transparent.
  CairoSurface reducedFrame(GifFileType* gif, const ColorMapObject& colours, int transparent,
                            int factor, std::shared_ptr<NSError>* error) const {
    const GifImageDesc& frame = gif->Image;
    PictureReduction reduction(width_, height_, factor, !frame.Interlace, /*opaque=*/false);
    if (!reduction.start(path(), error)) return nullptr;
    std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(frame.Width));
    const bool read = forEachLine(gif, [&](int y, const GifPixelType* row) {
      for (int x = 0; x < frame.Width; ++x) {
        const int index = row[x];
        std::uint8_t* pixel = rgba.data() + 4 * static_cast<std::size_t>(x);
        if (index == transparent || index >= colours.ColorCount) {
          std::memset(pixel, 0, 4);
          continue;
        }
        const GifColorType& colour = colours.Colors[index];
        pixel[0] = colour.Red;
        pixel[1] = colour.Green;
        pixel[2] = colour.Blue;
        pixel[3] = 0xFF;
      }
      reduction.addRow(frame.Top + y, frame.Left, 1, rgba.data(), frame.Width);
    });
    if (!read) return failed(gif, error);
    return reduction.finish();
  }

  const int width_;
  const int height_;
};

}  // namespace

std::unique_ptr<PictureFile> openGIF(const std::filesystem::path& file,
                                     std::shared_ptr<NSError>* error) {
  GifHandle gif = openGifFile(file, error);
  if (!gif) return nullptr;
  // The logical screen's size, from the header giflib has read: nothing decoded yet.
  if (!isDrawableSize(gif->SWidth, gif->SHeight)) {
    setError(error, sideBoundError(file, gif->SWidth, gif->SHeight));
    return nullptr;
  }
  return std::make_unique<GIFPicture>(file, gif->SWidth, gif->SHeight);
}

}  // namespace platform::picture_formats
