// File: platform/render/picture_file.cc

#include "platform/render/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/output_file.h"
#include "platform/render/picture_formats.h"

namespace platform {

namespace picture_formats {

std::shared_ptr<NSError> pictureError(const FileFault& fault) { return NSErrorWithFileFault(fault); }

std::shared_ptr<NSError> unreadablePictureError(const std::filesystem::path& file,
                                                std::string_view reason) {
  return pictureError(FileFault::unreadable(file.string(), reason));
}

std::shared_ptr<NSError> invalidPictureError(const std::filesystem::path& file,
                                             std::string_view format, std::string_view detail) {
  return pictureError(FileFault::invalid(file.string(), format, 0, 0, detail));
}

std::shared_ptr<NSError> unexpectedPictureError(const std::filesystem::path& file,
                                                std::string_view expected, std::string_view found) {
  return pictureError(FileFault::unexpected(file.string(), {}, expected, found));
}

std::shared_ptr<NSError> overBudgetError(const std::filesystem::path& file, std::int64_t width,
                                         std::int64_t height, std::int64_t bound) {
  return unexpectedPictureError(
      file, "at most " + std::to_string(bound) + " pixels to decode (the bound of its format)",
      std::to_string(width) + "x" + std::to_string(height));
}

bool isDrawableSize(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= kPictureFileMaxSide && height <= kPictureFileMaxSide;
}

std::shared_ptr<NSError> sideBoundError(const std::filesystem::path& file, std::int64_t width,
                                        std::int64_t height) {
  return unexpectedPictureError(
      file, "a picture of at most " + std::to_string(kPictureFileMaxSide) + " pixels a side",
      std::to_string(width) + "x" + std::to_string(height));
}

CairoSurface newImageSurface(cairo_format_t format, int width, int height,
                             const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  CairoSurface surface(cairo_image_surface_create(format, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    setError(error, unreadablePictureError(file, "it cannot be held in memory at " +
                                                     std::to_string(width) + "x" +
                                                     std::to_string(height) + " pixels"));
    return nullptr;
  }
  return surface;
}

}  // namespace picture_formats

namespace {

using picture_formats::invalidPictureError;
using picture_formats::pictureError;
using picture_formats::unexpectedPictureError;
using picture_formats::unreadablePictureError;

// A picture file larger than this is not read: the largest image attachment the
// platform takes is 10 MiB, and a catalogue's pictures are smaller still.
constexpr std::uintmax_t kMaxPictureFileBytes = 64u << 20;
// How much of a file is looked at to tell its format: a PDF's header may come after up
// to 1024 bytes of other data, an SVG's root element after its XML prolog and comments.
constexpr std::size_t kSniffBytes = 4096;

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct FileReader {
  std::FILE* file;
};

cairo_status_t readFromFile(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<FileReader*>(closure);
  return std::fread(data, 1, length, reader->file) == length ? CAIRO_STATUS_SUCCESS
                                                             : CAIRO_STATUS_READ_ERROR;
}

// PNG through cairo's own reader, which decodes straight into the surface: the file is
// streamed, so only the surface counts.
class PNGPicture final : public picture_formats::PictureFileBase {
 public:
  PNGPicture(std::filesystem::path file, std::uint32_t width, std::uint32_t height)
      : PictureFileBase(PictureFormat::kPNG, std::move(file), CGSize{double(width), double(height)}),
        width_(width),
        height_(height) {}

  CairoSurface decode(int /*width*/, int /*height*/, std::shared_ptr<NSError>* error) override {
    // PNG cannot be decoded at a reduced scale: its size is all that counts.
    if (std::int64_t{width_} * height_ > kPictureDecodeMaxPixels) {
      setError(error, picture_formats::overBudgetError(path(), width_, height_));
      return nullptr;
    }
    std::unique_ptr<std::FILE, FileClose> in(std::fopen(path().c_str(), "rb"));
    if (!in) {
      const int reason = errno != 0 ? errno : EIO;
      setError(error, unreadablePictureError(path(), errnoText(reason)));
      return nullptr;
    }
    FileReader reader{in.get()};
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readFromFile, &reader));
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
      setError(error, invalidPictureError(path(), "PNG", cairo_status_to_string(status)));
      return nullptr;
    }
    return surface;
  }

 private:
  const std::uint32_t width_;
  const std::uint32_t height_;
};

std::unique_ptr<PictureFile> openPNG(const std::filesystem::path& file, const unsigned char* header,
                                     std::size_t size, std::shared_ptr<NSError>* error) {
  // The header's size is checked before cairo allocates anything for it.
  if (size < 24 || std::memcmp(header + 12, "IHDR", 4) != 0) {
    setError(error, invalidPictureError(file, "PNG", "no IHDR header"));
    return nullptr;
  }
  const std::uint32_t width = bigEndian32(header + 16);
  const std::uint32_t height = bigEndian32(header + 20);
  if (!picture_formats::isDrawableSize(width, height)) {
    setError(error, picture_formats::sideBoundError(file, width, height));
    return nullptr;
  }
  return std::make_unique<PNGPicture>(file, width, height);
}

bool looksLikeSVG(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && head[first] == '<' &&
         head.find("<svg") != std::string_view::npos;
}

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::string acceptedList(std::span<const PictureFormat> accepted) {
  std::string list;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) list += i + 1 < accepted.size() ? ", " : " or ";
    list += pictureFormatName(accepted[i]);
  }
  return list;
}

}  // namespace

std::string_view pictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPNG:
      return "PNG";
    case PictureFormat::kJPEG:
      return "JPEG";
    case PictureFormat::kHEIF:
      return "HEIF";
    case PictureFormat::kPDF:
      return "PDF";
    case PictureFormat::kSVG:
      return "SVG";
  }
  return "picture";
}

PictureFile::PictureFile(PictureFormat format, std::filesystem::path path, CGSize naturalSize)
    : format_(format), path_(std::move(path)), naturalSize_(naturalSize) {}

PictureFile::~PictureFile() = default;

bool PictureFile::drawVector(cairo_t* /*context*/, const CGRect& /*rect*/,
                             std::shared_ptr<NSError>* error) {
  setError(error, unexpectedPictureError(path_, "a picture with a vector form (PDF or SVG)",
                                        "a " + std::string(pictureFormatName(format_)) + " bitmap"));
  return false;
}

std::unique_ptr<PictureFile> openPictureFile(const std::filesystem::path& file,
                                             std::span<const PictureFormat> accepted,
                                             std::shared_ptr<NSError>* error) {
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(file, code);
  if (code) {
    setError(error, unreadablePictureError(file, code.message()));
    return nullptr;
  }
  if (size > kMaxPictureFileBytes) {
    setError(error, pictureError(FileFault::tooLarge(file.string(), kMaxPictureFileBytes)));
    return nullptr;
  }
  std::string head(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kSniffBytes)), '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size()))) {
    const int reason = errno != 0 ? errno : EIO;
    setError(error, unreadablePictureError(file, errnoText(reason)));
    return nullptr;
  }
  in.close();
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());

  static constexpr unsigned char kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::optional<PictureFormat> format;
  if (head.size() >= sizeof kPNGSignature &&
      std::memcmp(bytes, kPNGSignature, sizeof kPNGSignature) == 0) {
    format = PictureFormat::kPNG;
  } else if (head.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    format = PictureFormat::kJPEG;
  } else if (picture_formats::looksLikeHEIF(bytes, head.size())) {
    format = PictureFormat::kHEIF;
  } else if (std::string_view(head).substr(0, 1024).find("%PDF-") != std::string_view::npos) {
    format = PictureFormat::kPDF;
  } else if (looksLikeSVG(head)) {
    format = PictureFormat::kSVG;
  }
  if (!format || std::find(accepted.begin(), accepted.end(), *format) == accepted.end()) {
    setError(error, unexpectedPictureError(file, "a " + acceptedList(accepted) + " file"));
    return nullptr;
  }
  switch (*format) {
    case PictureFormat::kPNG:
      return openPNG(file, bytes, head.size(), error);
    case PictureFormat::kJPEG:
      return picture_formats::openJPEG(file, error);
    case PictureFormat::kHEIF:
      return picture_formats::openHEIF(file, error);
    case PictureFormat::kPDF:
      return picture_formats::openPDF(file, error);
    case PictureFormat::kSVG:
      return picture_formats::openSVG(file, size, error);
  }
  return nullptr;
}

CairoSurface readPictureFile(const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  std::unique_ptr<PictureFile> picture = openPictureFile(file, kEveryPictureFormat, error);
  if (!picture) return nullptr;
  const CGSize size = picture->naturalSize();
  return picture->decode(static_cast<int>(std::ceil(size.width)),
                         static_cast<int>(std::ceil(size.height)), error);
}

bool writePNGFile(cairo_surface_t* surface, const std::filesystem::path& file,
                  std::shared_ptr<NSError>* error) {
  // Made whole first: the file is replaced only by a complete picture, and a picture that
  // cannot be written leaves the one before it.
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToString, &png);
  if (status != CAIRO_STATUS_SUCCESS) {
    setError(error, pictureError(FileFault::unwritable(file.string(), cairo_status_to_string(status))));
    return false;
  }
  if (const int code = writeOutputFile(file, png); code != 0) {
    setError(error, pictureError(FileFault::unwritable(file.string(), errnoText(code))));
    return false;
  }
  return true;
}

}  // namespace platform
