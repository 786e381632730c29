// File: platform/render/picture_formats.h
//
// Inside the renderer only: the readers of each picture format behind openPictureFile
// (platform/render/picture_file.h), one file each, and what they share. Each reader is
// handed a file whose first bytes are of its format and gives an opened PictureFile, or
// null with an error made by pictureError.

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/render/picture_file.h"

namespace platform::picture_formats {

// "the picture FILE WHAT", in kPictureFileErrorDomain.
[[nodiscard]] std::shared_ptr<NSError> pictureError(int code, const std::filesystem::path& file,
                                                    std::string_view what);

// The error for a picture whose decoded size would be above `bound` pixels.
[[nodiscard]] std::shared_ptr<NSError> overBudgetError(
    const std::filesystem::path& file, std::int64_t width, std::int64_t height,
    std::int64_t bound = kPictureDecodeMaxPixels);

// Whether `width` x `height` lies within kPictureFileMaxSide a side and has pixels.
[[nodiscard]] bool isDrawableSize(std::int64_t width, std::int64_t height);
// "is WxH pixels; at most N a side is drawn".
[[nodiscard]] std::string sideBoundText(std::int64_t width, std::int64_t height);

// A new ARGB32 image surface, or null with an error (too large for cairo or for memory).
[[nodiscard]] CairoSurface newImageSurface(cairo_format_t format, int width, int height,
                                           const std::filesystem::path& file,
                                           std::shared_ptr<NSError>* error);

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
[[nodiscard]] std::unique_ptr<PictureFile> openPDF(const std::filesystem::path& file,
                                                   std::shared_ptr<NSError>* error);
[[nodiscard]] std::unique_ptr<PictureFile> openSVG(const std::filesystem::path& file,
                                                   std::uintmax_t size,
                                                   std::shared_ptr<NSError>* error);

}  // namespace platform::picture_formats
