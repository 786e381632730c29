// File: platform/render/pictures/jpeg_picture.cc
//
// JPEG with libjpeg, decoded at the reduced scale it is drawn at (libjpeg's scaled DCT:
// 1/8 to 8/8), so that a 16384 x 16384 thumbnail costs what its drawn size costs.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/file_stream.h"
#include "platform/render/pictures/picture_formats.h"

namespace platform::picture_formats {
namespace {

// What libjpeg may allocate for one picture. A baseline JPEG needs a few rows of blocks
// at any size; a progressive one keeps every coefficient of the whole picture (2 bytes a
// sample, before any scaling), which for 16384 x 16384 would be 805 MB. Above this, libjpeg
// stops with JERR_NO_BACKING_STORE instead of allocating.
constexpr long kJPEGWorkMemory = 24L << 20;

struct JpegErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  if (info->err->msg_code == JERR_NO_BACKING_STORE) {
    std::snprintf(errors->message, sizeof errors->message,
                  "needs more than %ld MiB to decode (a progressive JPEG this large is not drawn)",
                  kJPEGWorkMemory >> 20);
  } else {
    (*info->err->format_message)(info, errors->message);
  }
  std::longjmp(errors->jump, 1);
}

// libjpeg's warnings (a stray byte, a short file it can pad) would go to standard error;
// a picture that decodes is good enough for a preview.
void jpegIgnoreMessage(j_common_ptr /*info*/) {}

struct JPEGHeader {
  unsigned width = 0;
  unsigned height = 0;
};

// Reads the header of the JPEG in `in`; false with `message` filled. libjpeg reports
// errors by longjmp, so only plain C objects live in this function and decodeJPEG.
bool readJPEGHeader(std::FILE* in, JPEGHeader* header, char* message, std::size_t messageSize) {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpegErrorExit;
  errors.manager.output_message = jpegIgnoreMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, messageSize, "%s", errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  header->width = info.image_width;
  header->height = info.image_height;
  jpeg_destroy_decompress(&info);
  return true;
}

// Decodes the JPEG in `in` into a new RGB24 surface at the smallest scale of eighths
// whose size is at least `width` x `height` (and within the pixel bound), or null with
// `message` filled.
cairo_surface_t* decodeJPEG(std::FILE* in, int width, int height, char* message,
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
  info.mem->max_memory_to_use = kJPEGWorkMemory;
  jpeg_stdio_src(&info, in);
  jpeg_read_header(&info, TRUE);
  info.scale_denom = 8;
  for (unsigned eighths = 1; eighths <= 8; ++eighths) {
    info.scale_num = eighths;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= static_cast<unsigned>(width) &&
        info.output_height >= static_cast<unsigned>(height)) {
      break;
    }
  }
  // Sharper than the bound allows is not drawn: a coarser scale is (1/8 of the largest
  // side is always within it).
  while (info.scale_num > 1 && std::int64_t{info.output_width} * info.output_height >
                                   kPictureDecodeMaxPixels) {
    --info.scale_num;
    jpeg_calc_output_dimensions(&info);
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

FileStream openForReading(const std::filesystem::path& file, std::shared_ptr<NSError>* error) {
  int reason = 0;
  FileStream in = openFileStream(file, &reason);
  if (!in) setError(error, unreadablePictureError(file, errnoText(reason)));
  return in;
}

class JPEGPicture final : public PictureFileBase {
 public:
  JPEGPicture(std::filesystem::path file, unsigned width, unsigned height)
      : PictureFileBase(PictureFormat::kJPEG, std::move(file),
                        CGSize{double(width), double(height)}) {}

  CairoSurface decode(int width, int height, std::shared_ptr<NSError>* error) override {
    FileStream in = openForReading(path(), error);
    if (!in) return nullptr;
    char message[JMSG_LENGTH_MAX + 64];
    CairoSurface surface(decodeJPEG(in.get(), width, height, message, sizeof message));
    if (!surface) {
      setError(error, invalidPictureError(path(), "JPEG", message));
    }
    return surface;
  }
};

}  // namespace

std::unique_ptr<PictureFile> openJPEG(const std::filesystem::path& file,
                                      std::shared_ptr<NSError>* error) {
  FileStream in = openForReading(file, error);
  if (!in) return nullptr;
  JPEGHeader header;
  char message[JMSG_LENGTH_MAX + 64];
  if (!readJPEGHeader(in.get(), &header, message, sizeof message)) {
    setError(error,
             invalidPictureError(file, "JPEG", message));
    return nullptr;
  }
  if (!isDrawableSize(header.width, header.height)) {
    setError(error, sideBoundError(file, header.width, header.height));
    return nullptr;
  }
  return std::make_unique<JPEGPicture>(file, header.width, header.height);
}

}  // namespace platform::picture_formats
