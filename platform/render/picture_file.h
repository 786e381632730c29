// File: platform/render/picture_file.h
//
// Picture files in and out of the renderer: reading a PNG or JPEG file into a cairo image
// surface, and writing a surface as a PNG file. Cairo reads PNG itself; JPEG (what
// attachments and catalogues often hold) is decoded with libjpeg. Every fault is an error
// value that names the file and says what was wrong, never a crash: a picture file is
// content from outside (a bundle's catalogue, a downloaded attachment).
//
// Callers: the view renderer and the banner tool, on the thread that renders. Functions
// without shared state; a surface belongs to one thread at a time.
//
// Example:
//   std::shared_ptr<platform::NSError> error;
//   platform::CairoSurface picture = platform::readPictureFile(image.filePath(), &error);
//   if (!picture) { /* error->localizedDescription() says why */ }

#pragma once

#include <cairo.h>

#include <filesystem>
#include <memory>

#include "platform/foundation/ns_error.h"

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

// The error domain of picture files; codes are POSIX errno values where the system gave
// one, else EINVAL for content that is not a readable picture.
inline constexpr std::string_view kPictureFileErrorDomain = "PictureFileErrorDomain";

// Pictures larger than this many pixels a side are refused, before any pixel is decoded.
inline constexpr int kPictureFileMaxSide = 16384;

// The picture in `file` (PNG or JPEG, told apart by their first bytes, not by the name),
// as an image surface; null with an error otherwise.
[[nodiscard]] CairoSurface readPictureFile(const std::filesystem::path& file,
                                           std::shared_ptr<NSError>* error);

// Writes `surface` (an image surface) to `file` as PNG, replacing it. False with an error
// that names the file and the system's reason (no such folder, permission, disk full).
[[nodiscard]] bool writePNGFile(cairo_surface_t* surface, const std::filesystem::path& file,
                                std::shared_ptr<NSError>* error);

}  // namespace platform
