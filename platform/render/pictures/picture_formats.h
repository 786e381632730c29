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
#include <string>
#include <string_view>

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
