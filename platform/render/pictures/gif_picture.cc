// File: platform/render/pictures/gif_picture.cc
//
// GIF with giflib: the first frame, as a notification's thumbnail shows an animated GIF
// before it is opened. The frame is drawn on the GIF's logical screen (transparent where
// the frame does not cover it, and where the frame's transparent colour is), whose size is
// checked against the bounds before any pixel is decoded. Only the records up to the first
// frame are read, however many frames follow.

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
  const int fd = os().openForReading(file);
  if (fd < 0) {
    setError(error, unreadablePictureError(file, errnoText(errno)));
    return nullptr;
  }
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

  // A GIF cannot be decoded at a reduced scale: its logical screen is what counts.
  CairoSurface decode(int /*width*/, int /*height*/, std::shared_ptr<NSError>* error) override {
    if (std::int64_t{width_} * height_ > kPictureDecodeMaxPixels) {
      setError(error, overBudgetError(path(), width_, height_));
      return nullptr;
    }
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
      if (record == IMAGE_DESC_RECORD_TYPE) return firstFrame(gif.get(), transparent, error);
    }
  }

 private:
  CairoSurface failed(GifFileType* gif, std::shared_ptr<NSError>* error) const {
    setError(error, invalidPictureError(path(), "GIF", gifReason(gif->Error)));
    return nullptr;
  }

  // The frame whose descriptor comes next, drawn on the logical screen.
  CairoSurface firstFrame(GifFileType* gif, int transparent, std::shared_ptr<NSError>* error) const {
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

    std::vector<GifPixelType> row(static_cast<std::size_t>(frame.Width));
    // Interlaced frames come in four passes of rows.
    constexpr int kPassStart[] = {0, 4, 2, 1};
    constexpr int kPassStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kPassStart[pass] : 0;
      const int step = frame.Interlace ? kPassStep[pass] : 1;
      for (int y = start; y < frame.Height; y += step) {
        if (DGifGetLine(gif, row.data(), frame.Width) != GIF_OK) return failed(gif, error);
        const int screenY = frame.Top + y;
        if (screenY < 0 || screenY >= height_) continue;
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(screenY) * stride);
        for (int x = 0; x < frame.Width; ++x) {
          const int screenX = frame.Left + x;
          const int index = row[static_cast<std::size_t>(x)];
          if (screenX < 0 || screenX >= width_ || index == transparent ||
              index >= colours->ColorCount) {
            continue;
          }
          const GifColorType& colour = colours->Colors[index];
          out[screenX] = 0xFF000000u | (std::uint32_t{colour.Red} << 16) |
                         (std::uint32_t{colour.Green} << 8) | std::uint32_t{colour.Blue};
        }
      }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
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
