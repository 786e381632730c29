// File: platform/render/picture_file.cc

#include "platform/render/picture_file.h"

#include <jpeglib.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace platform {
namespace {

// A picture file larger than this is not read: the largest image attachment the
// platform takes is 10 MiB.
constexpr std::uintmax_t kMaxPictureFileBytes = 64u << 20;

std::shared_ptr<NSError> pictureError(int code, const std::filesystem::path& file,
                                      std::string_view what) {
  return NSError::errorWithDomain(kPictureFileErrorDomain, code,
                                  "the picture " + file.string() + " " + std::string(what));
}

std::string systemReason(int code) { return std::generic_category().message(code); }

struct MemoryReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t offset = 0;
};

cairo_status_t readFromMemory(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<MemoryReader*>(closure);
  if (reader->size - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->data + reader->offset, length);
  reader->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

std::uint32_t bigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

struct JpegErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// libjpeg's warnings (a stray byte, a short file it can pad) would go to standard error;
// a picture that decodes is good enough for a preview.
void jpegIgnoreMessage(j_common_ptr /*info*/) {}

// Decodes a JPEG into a new RGB24 surface, or null with `message` filled. libjpeg reports
// errors by longjmp, so nothing between setjmp and the calls into libjpeg may need a
// destructor: only plain C objects live in this function.
cairo_surface_t* decodeJPEG(const unsigned char* data, std::size_t size, char* message,
                            std::size_t messageSize) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.output_message = jpegIgnoreMessage;
  errors.message[0] = '\0';
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    if (surface != nullptr) cairo_surface_destroy(surface);
    std::snprintf(message, messageSize, "%s", errors.message);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kPictureFileMaxSide ||
      info.image_height > kPictureFileMaxSide) {
    std::snprintf(message, messageSize, "is %ux%u pixels; at most %d a side is drawn",
                  info.image_width, info.image_height, kPictureFileMaxSide);
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Cairo's RGB24 pixel is a native 32-bit 0xXXRRGGBB: B, G, R, X in memory on a
  // little-endian machine.
  info.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_start_decompress(&info);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(info.output_width),
                                       static_cast<int>(info.output_height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::snprintf(message, messageSize, "cannot be held in memory");
    jpeg_destroy_decompress(&info);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  return surface;
}

struct FileWriter {
  std::FILE* file;
  int error = 0;
};

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  auto* writer = static_cast<FileWriter*>(closure);
  if (std::fwrite(data, 1, length, writer->file) != length) {
    writer->error = errno != 0 ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

CairoSurface readPictureFile(const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  std::error_code code;
  const std::uintmax_t size = std::filesystem::file_size(file, code);
  if (code) {
    setError(error, pictureError(code.value(), file, "cannot be read: " + code.message()));
    return nullptr;
  }
  if (size > kMaxPictureFileBytes) {
    setError(error, pictureError(EFBIG, file,
                                 "is " + std::to_string(size) +
                                     " bytes, more than a picture "
                                     "the renderer reads (" +
                                     std::to_string(kMaxPictureFileBytes) + ")"));
    return nullptr;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(file, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    const int reason = errno != 0 ? errno : EIO;
    setError(error, pictureError(reason, file, "cannot be read: " + systemReason(reason)));
    return nullptr;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());

  static constexpr unsigned char kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 24 && std::memcmp(data, kPNGSignature, sizeof kPNGSignature) == 0) {
    // The header's size is checked before cairo allocates anything for it.
    const std::uint32_t width = bigEndian32(data + 16);
    const std::uint32_t height = bigEndian32(data + 20);
    if (width == 0 || height == 0 || width > kPictureFileMaxSide || height > kPictureFileMaxSide) {
      setError(error, pictureError(EINVAL, file,
                                   "is " + std::to_string(width) + "x" + std::to_string(height) +
                                       " pixels; at most " + std::to_string(kPictureFileMaxSide) +
                                       " a side is drawn"));
      return nullptr;
    }
    MemoryReader reader{data, bytes.size()};
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readFromMemory, &reader));
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
      setError(error, pictureError(EINVAL, file,
                                   std::string("is not a PNG that can be drawn: ") +
                                       cairo_status_to_string(status)));
      return nullptr;
    }
    return surface;
  }
  if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
    char message[JMSG_LENGTH_MAX + 64];
    CairoSurface surface(decodeJPEG(data, bytes.size(), message, sizeof message));
    if (!surface) {
      setError(error, pictureError(EINVAL, file,
                                   std::string("is not a JPEG that can be drawn: ") + message));
      return nullptr;
    }
    return surface;
  }
  setError(error, pictureError(EINVAL, file, "is neither a PNG nor a JPEG file"));
  return nullptr;
}

bool writePNGFile(cairo_surface_t* surface, const std::filesystem::path& file,
                  std::shared_ptr<NSError>* error) {
  errno = 0;
  FileWriter writer{std::fopen(file.c_str(), "wb")};
  if (writer.file == nullptr) {
    const int reason = errno != 0 ? errno : EIO;
    setError(error, pictureError(reason, file, "cannot be created: " + systemReason(reason)));
    return false;
  }
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToFile, &writer);
  const bool closed = std::fclose(writer.file) == 0;
  if (status == CAIRO_STATUS_SUCCESS && closed) return true;
  int reason = writer.error;
  if (reason == 0 && !closed) reason = errno != 0 ? errno : EIO;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);  // a cut-off PNG is no picture
  setError(error, pictureError(reason != 0 ? reason : EIO, file,
                               reason != 0 ? "cannot be written: " + systemReason(reason)
                                           : std::string("cannot be written: ") +
                                                 cairo_status_to_string(status)));
  return false;
}

}  // namespace platform
