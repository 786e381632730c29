// File: platform/render/pictures/picture_file.cc

#include "platform/render/pictures/picture_file.h"

#include <isa-l/igzip_lib.h>
#include <png.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/file_stream.h"
#include "platform/foundation/output_file.h"
#include "platform/foundation/process_context.h"
#include "platform/render/pictures/picture_formats.h"
#include "platform/uikit/asset_catalog/png_header.h"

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

struct FileReader {
  std::FILE* file;
};

cairo_status_t readFromFile(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<FileReader*>(closure);
  return std::fread(data, 1, length, reader->file) == length ? CAIRO_STATUS_SUCCESS
                                                             : CAIRO_STATUS_READ_ERROR;
}

// libpng's faults, for the reader below: the message, and where to jump back to.
struct PNGReadFailure {
  std::jmp_buf jump;
  char reason[256];
};

[[noreturn]] void onPNGReadError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PNGReadFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->reason, sizeof failure->reason, "%s", message);
  std::longjmp(failure->jump, 1);
}

// A damaged ancillary chunk, an unknown one: a picture that decodes is good enough.
void onPNGReadWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// What a PNG chunk other than the image data may make libpng hold (a colour profile, a
// compressed text): no drawn picture needs more.
constexpr png_alloc_size_t kPNGChunkMaxBytes = 8u << 20;

// Decodes the PNG in `in`, of `width` x `height` pixels, row by row into `reduction`,
// through `row` (4 bytes a pixel): R, G, B and A bytes whatever its colour type, as cairo's
// reader asks libpng for them (palettes and grey expanded, 16-bit samples stripped to 8,
// the transparent colour as alpha). False with `failure->reason` set. libpng reports
// faults by longjmp, so only plain C objects live in this function.
bool readPNGRows(std::FILE* in, std::uint32_t width, std::uint32_t height,
                 picture_formats::PictureReduction* reduction, std::uint8_t* row,
                 PNGReadFailure* failure) {
  failure->reason[0] = '\0';
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, onPNGReadError,
                                           onPNGReadWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure->reason, sizeof failure->reason, "there is no memory for libpng");
    return false;
  }
  if (setjmp(failure->jump) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kPictureFileMaxSide, kPictureFileMaxSide);
  png_set_chunk_malloc_max(png, kPNGChunkMaxBytes);
  png_init_io(png, in);
  png_read_info(png, info);
  png_uint_32 readWidth = 0;
  png_uint_32 readHeight = 0;
  int depth = 0;
  int colourType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &readWidth, &readHeight, &depth, &colourType, &interlace, nullptr,
               nullptr);
  if (readWidth != width || readHeight != height) png_error(png, "the file changed as it was read");
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != 4 * static_cast<png_size_t>(width)) {
    png_error(png, "its samples are not of a kind that is drawn");
  }
  if (interlace == PNG_INTERLACE_NONE) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      reduction->addRow(static_cast<int>(y), 0, 1, row, static_cast<int>(width));
    }
  } else {
    // Without libpng's interlace handling, which would hold the whole picture, each of
    // Adam7's passes comes as a picture of its own; libpng skips the empty ones.
    // Adam7: where each pass's rows and columns start, and their steps.
    constexpr png_uint_32 kStartRow[] = {0, 0, 4, 0, 2, 0, 1};
    constexpr png_uint_32 kRowStep[] = {8, 8, 8, 4, 4, 2, 2};
    constexpr png_uint_32 kStartColumn[] = {0, 4, 0, 2, 0, 1, 0};
    constexpr png_uint_32 kColumnStep[] = {8, 8, 4, 4, 2, 2, 1};
    for (std::size_t pass = 0; pass < std::size(kStartRow); ++pass) {
      const png_uint_32 columns =
          width > kStartColumn[pass] ? (width - kStartColumn[pass] + kColumnStep[pass] - 1) / kColumnStep[pass] : 0;
      const png_uint_32 rows =
          height > kStartRow[pass] ? (height - kStartRow[pass] + kRowStep[pass] - 1) / kRowStep[pass] : 0;
      if (columns == 0 || rows == 0) continue;
      for (png_uint_32 i = 0; i < rows; ++i) {
        png_read_row(png, row, nullptr);
        reduction->addRow(static_cast<int>(kStartRow[pass] + i * kRowStep[pass]),
                          static_cast<int>(kStartColumn[pass]), static_cast<int>(kColumnStep[pass]),
                          row, static_cast<int>(columns));
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// PNG: at its own size through cairo's own reader, which decodes straight into the
// surface; larger than it is drawn (or than the pixel bound), row by row with libpng into
// the picture reduced by a whole factor, so that only the reduced picture and a row of
// the file are held.
class PNGPicture final : public picture_formats::PictureFileBase {
 public:
  PNGPicture(std::filesystem::path file, std::uint32_t width, std::uint32_t height,
             bool interlaced)
      : PictureFileBase(PictureFormat::kPNG, std::move(file), CGSize{double(width), double(height)}),
        width_(width),
        height_(height),
        interlaced_(interlaced) {}

  CairoSurface decode(int width, int height, std::shared_ptr<NSError>* error) override {
    int reason = 0;
    FileStream in = openFileStream(path(), &reason);
    if (!in) {
      setError(error, unreadablePictureError(path(), errnoText(reason)));
      return nullptr;
    }
    const int factor = reductionFactor(width, height);
    if (factor > 1) return decodeReduced(in.get(), factor, error);
    FileReader reader{in.get()};
    CairoSurface surface(cairo_image_surface_create_from_png_stream(readFromFile, &reader));
    if (const cairo_status_t status = cairo_surface_status(surface.get());
        status != CAIRO_STATUS_SUCCESS) {
      setError(error, invalidPictureError(path(), "PNG", cairo_status_to_string(status)));
      return nullptr;
    }
    return surface;
  }

  std::optional<CGSize> decodedSize(int width, int height) const override {
    const int factor = reductionFactor(width, height);
    if (factor == 1) return naturalSize();
    const picture_formats::PictureReduction reduced(static_cast<int>(width_),
                                                    static_cast<int>(height_), factor,
                                                    !interlaced_, /*opaque=*/false);
    return CGSize{double(reduced.width()), double(reduced.height())};
  }

 private:
  // An interlaced picture's passes are summed over the whole result, which is bounded
  // more tightly for it.
  int reductionFactor(int width, int height) const {
    return picture_formats::PictureReduction::factorFor(
        width_, height_, width, height,
        interlaced_ ? picture_formats::PictureReduction::kUnorderedMaxPixels
                    : kPictureDecodeMaxPixels);
  }

  CairoSurface decodeReduced(std::FILE* in, int factor, std::shared_ptr<NSError>* error) const {
    // ARGB32 whatever the colour type: whether a tRNS chunk makes it translucent is known
    // only once libpng has read the chunks before the image data.
    picture_formats::PictureReduction reduction(static_cast<int>(width_), static_cast<int>(height_),
                                                factor, !interlaced_, /*opaque=*/false);
    if (!reduction.start(path(), error)) return nullptr;
    std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(width_));
    PNGReadFailure failure;
    if (!readPNGRows(in, width_, height_, &reduction, row.data(), &failure)) {
      setError(error, invalidPictureError(path(), "PNG", failure.reason));
      return nullptr;
    }
    return reduction.finish();
  }

  const std::uint32_t width_;
  const std::uint32_t height_;
  const bool interlaced_;
};

std::unique_ptr<PictureFile> openPNG(const std::filesystem::path& file, std::string_view head,
                                     std::shared_ptr<NSError>* error) {
  // The header's size is checked before anything is allocated for it.
  const std::optional<PNGSize> header = readPNGHeader(head);
  if (!header) {
    setError(error, invalidPictureError(file, "PNG", "no IHDR header"));
    return nullptr;
  }
  const std::uint32_t width = header->width;
  const std::uint32_t height = header->height;
  if (!picture_formats::isDrawableSize(width, height)) {
    setError(error, picture_formats::sideBoundError(file, width, height));
    return nullptr;
  }
  // IHDR's interlace method follows its size and four other bytes.
  constexpr std::size_t kInterlace = 28;
  const bool interlaced = head.size() > kInterlace && head[kInterlace] != 0;
  return std::make_unique<PNGPicture>(file, width, height, interlaced);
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

// The PNG writer. Cairo's own writer lets libpng try every filter on every row and then
// deflates at zlib's level 6, which for a 1179 x 1746 expanded notification was 0.99 G of
// the run's 1.29 G instructions. Here every row gets the Paeth filter (on these pictures,
// gradients and flat areas with text, it came within a few percent of the adaptive choice)
// and ISA-L's level-0 deflate with Huffman codes made for the picture's rows (see
// deflateRows): measured with callgrind, the encoding is about a twentieth of cairo's and
// the file about 1.7 times the size (bench/png_encode_bench.cc). The samples are the ones
// cairo's writer gives libpng (the same colour type, the same unpremultiplying), so that a
// picture decodes to the same pixels as before.

struct PNGWriteFailure {
  std::jmp_buf jump;
  std::string reason;
};

void appendPNGData(png_structp png, png_bytep data, std::size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp /*png*/) {}

[[noreturn]] void onPNGError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PNGWriteFailure*>(png_get_error_ptr(png));
  failure->reason = message;
  std::longjmp(failure->jump, 1);
}

void onPNGWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Cairo's pixels are native-endian words, premultiplied; PNG's samples are R, G, B (and A)
// bytes, not premultiplied. An opaque pixel is stored as a whole word, R, G, B and a byte
// that the next pixel overwrites, so each row buffer has one spare byte at its end. Gives
// the alpha bits that all of the row's pixels have in common: 0xFF when it is opaque.
std::uint32_t opaqueRow(const std::uint32_t* pixels, int width, std::uint8_t* samples) {
  std::uint32_t alphas = 0xFF000000;
  // Unrolled, it is two fifths fewer instructions (callgrind).
#pragma GCC unroll 4
  for (int x = 0; x < width; ++x) {
    const std::uint32_t pixel = pixels[x];
    alphas &= pixel;
    const std::uint32_t rgb = __builtin_bswap32(pixel) >> 8;
    std::memcpy(samples + 3 * x, &rgb, 4);
  }
  return alphas >> 24;
}

// As cairo's writer unpremultiplies, to the same rounding.
void translucentRow(const std::uint32_t* pixels, int width, std::uint8_t* samples) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t pixel = pixels[x];
    const std::uint32_t alpha = pixel >> 24;
    std::uint8_t* sample = samples + 4 * x;
    if (alpha == 0) {
      std::memset(sample, 0, 4);
      continue;
    }
    sample[0] = static_cast<std::uint8_t>((((pixel >> 16) & 0xFF) * 255 + alpha / 2) / alpha);
    sample[1] = static_cast<std::uint8_t>((((pixel >> 8) & 0xFF) * 255 + alpha / 2) / alpha);
    sample[2] = static_cast<std::uint8_t>(((pixel & 0xFF) * 255 + alpha / 2) / alpha);
    sample[3] = static_cast<std::uint8_t>(alpha);
  }
}

// PNG's Paeth filter of `length` samples of `row` against `above`, each of which has
// `bytesPerPixel` zeros before it. Written branch-free over blocks of a fixed size, so
// that the compiler makes vector code of it at -O2 (a third of the instructions of the
// plain form).
template <int bytesPerPixel>
void paethFilter(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                 std::uint8_t* filtered) {
  const auto predicted = [](std::int16_t a, std::int16_t b, std::int16_t c) {
    const std::int16_t pa = static_cast<std::int16_t>(std::abs(b - c));
    const std::int16_t pb = static_cast<std::int16_t>(std::abs(a - c));
    const std::int16_t pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
    const std::int16_t bOrC = pb <= pc ? b : c;
    return static_cast<std::int16_t>(((pa <= pb) & (pa <= pc)) ? a : bOrC);
  };
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    for (std::size_t j = i; j < i + kBlock; ++j) {
      filtered[j] = static_cast<std::uint8_t>(
          row[j] - predicted(row[j - bytesPerPixel], above[j], above[j - bytesPerPixel]));
    }
  }
  for (; i < length; ++i) {
    filtered[i] = static_cast<std::uint8_t>(
        row[i] - predicted(row[i - bytesPerPixel], above[i], above[i - bytesPerPixel]));
  }
}

#if defined(__x86_64__)
// The opaque rows' pass with AVX2, where the processor has it: the Paeth filter computed on
// cairo's own words, eight pixels at a time, straight from the surface (this row and the
// one above, each channel on its own, the unused byte too), and one byte shuffle a half
// puts each pixel's filtered R, G and B in PNG's order. No samples are made first and
// read again.


// One pixel of an opaque row Paeth-filtered, its R, G and B at `out`: the row's first
// pixel and those after the last eight.
void paethOpaquePixel(std::uint32_t pixel, std::uint32_t left, std::uint32_t up,
                      std::uint32_t upLeft, std::uint8_t* out) {
  for (int channel = 0; channel < 3; ++channel) {
    const int shift = 16 - 8 * channel;
    const auto at = [shift](std::uint32_t word) { return static_cast<std::int16_t>((word >> shift) & 0xFF); };
    const std::int16_t a = at(left), b = at(up), c = at(upLeft);
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const std::int16_t predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    out[channel] = static_cast<std::uint8_t>(at(pixel) - predicted);
  }
}

// Paeth's predictor on bytes, without widening: pa = |b - c| and pb = |a - c| as
// saturated differences both ways; pc = |(b - c) + (a - c)| is pa + pb where the two
// differences have the same sign (saturated at 255, which is still no smaller than pa or
// pb, so every comparison comes out as with the exact sum) and |pa - pb| where they do not.
__attribute__((target("avx2"))) inline __m256i atMost(__m256i x, __m256i y) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(x, y), x);
}

__attribute__((target("avx2"))) inline __m256i load256(const std::uint32_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline __m256i paethPredicted(__m256i a, __m256i b, __m256i c) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i cOverB = _mm256_subs_epu8(c, b);
  const __m256i cOverA = _mm256_subs_epu8(c, a);
  const __m256i pa = _mm256_or_si256(cOverB, _mm256_subs_epu8(b, c));
  const __m256i pb = _mm256_or_si256(cOverA, _mm256_subs_epu8(a, c));
  const __m256i signsDiffer =
      _mm256_xor_si256(_mm256_cmpeq_epi8(cOverB, zero), _mm256_cmpeq_epi8(cOverA, zero));
  const __m256i sum = _mm256_adds_epu8(pa, pb);
  const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
  const __m256i pc = _mm256_blendv_epi8(sum, difference, signsDiffer);
  const __m256i takeA = _mm256_and_si256(atMost(pa, pb), atMost(pa, pc));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(c, b, atMost(pb, pc)), a, takeA);
}

// The opaque row `pixels` Paeth-filtered against `above` (zeros for the first row) into
// `out`, which has 4 spare bytes after the row's 3 * width; gives the alpha bits all its
// pixels have in common.
__attribute__((target("avx2"))) std::uint32_t paethOpaqueRowAVX2(const std::uint32_t* pixels,
                                                                 const std::uint32_t* above,
                                                                 int width, std::uint8_t* out) {
  std::uint32_t alphas = 0xFF000000 & pixels[0];
  paethOpaquePixel(pixels[0], 0, above[0], 0, out);
  const __m256i toRGB = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  __m256i common = _mm256_set1_epi32(-1);
  int x = 1;
  for (; x + 8 <= width; x += 8) {
    const __m256i row = load256(pixels + x);
    common = _mm256_and_si256(common, row);
    const __m256i predicted =
        paethPredicted(load256(pixels + x - 1), load256(above + x), load256(above + x - 1));
    const __m256i filtered = _mm256_shuffle_epi8(_mm256_sub_epi8(row, predicted), toRGB);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x), _mm256_castsi256_si128(filtered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * x + 12),
                     _mm256_extracti128_si256(filtered, 1));
  }
  for (; x < width; ++x) {
    alphas &= pixels[x];
    paethOpaquePixel(pixels[x], pixels[x - 1], above[x], above[x - 1], out + 3 * x);
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), common);
  for (const std::uint32_t lane : lanes) alphas &= lane;
  return alphas >> 24;
}

bool hasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2") != 0;
  return has;
}
#endif

// The image data of a PNG file: each row's filter byte and filtered samples, RGB when
// every pixel is opaque, RGBA otherwise.
struct FilteredRows {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  bool opaque = true;
};

FilteredRows filteredRows(cairo_surface_t* surface,
                          [[maybe_unused]] picture_formats::PNGPixelPass pixelPass) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const bool alphaCounts = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
  constexpr std::uint8_t kPaeth = 4;
  constexpr std::uint8_t kUp = 2;
  // Tried as opaque first, as nearly every drawn picture is; the first pixel that is not
  // starts it over with an alpha channel.
  for (const bool opaque : {true, false}) {
    const std::size_t rowBytes = (opaque ? 3 : 4) * static_cast<std::size_t>(width);
    const std::size_t size = (rowBytes + 1) * static_cast<std::size_t>(height);
    // The spare bytes that the last row's whole-word stores may write past its end.
    constexpr std::size_t kSpareBytes = 16;
    FilteredRows rows{std::make_unique_for_overwrite<std::uint8_t[]>(size + kSpareBytes), size,
                      opaque};
    // Zeros, not whatever the allocator left: the compressor may look a few bytes past the
    // rows, and a picture must come out as the same file every time.
    std::memset(rows.bytes.get() + size, 0, kSpareBytes);
    // The samples of this row and the one above, after 4 zeros (the pixel left of the
    // first) and before the spare byte.
    std::vector<std::uint8_t> current(rowBytes + 5, 0);
    std::vector<std::uint8_t> above(rowBytes + 5, 0);
    std::vector<std::uint32_t> zeros;  // the row above the first
    bool seenTranslucent = false;
    for (int y = 0; y < height && !seenTranslucent; ++y) {
      const unsigned char* pixels = data + std::ptrdiff_t{y} * stride;
      std::uint8_t* out = rows.bytes.get() + (rowBytes + 1) * static_cast<std::size_t>(y);
      // A row like the one above (a third of a lock screen's) filters to zeros either
      // way; Up says so without converting it.
      if (y > 0 && std::memcmp(pixels, pixels - stride, 4 * static_cast<std::size_t>(width)) == 0) {
        out[0] = kUp;
        std::memset(out + 1, 0, rowBytes);
        continue;
      }
      const auto* words = reinterpret_cast<const std::uint32_t*>(pixels);
#if defined(__x86_64__)
      if (opaque && pixelPass == picture_formats::PNGPixelPass::kWidest && hasAVX2()) {
        if (y == 0) zeros.assign(static_cast<std::size_t>(width), 0);
        const auto* up = y > 0 ? reinterpret_cast<const std::uint32_t*>(pixels - stride) : zeros.data();
        seenTranslucent = paethOpaqueRowAVX2(words, up, width, out + 1) != 0xFF && alphaCounts;
        out[0] = kPaeth;
        continue;
      }
#endif
      std::swap(current, above);
      if (opaque) {
        seenTranslucent = opaqueRow(words, width, current.data() + 4) != 0xFF && alphaCounts;
        paethFilter<3>(current.data() + 4, above.data() + 4, rowBytes, out + 1);
      } else {
        translucentRow(words, width, current.data() + 4);
        paethFilter<4>(current.data() + 4, above.data() + 4, rowBytes, out + 1);
      }
      out[0] = kPaeth;
    }
    if (!seenTranslucent) return rows;
  }
  return {};
}

// `rows` as one zlib stream, or nothing when ISA-L fails. ISA-L's level 0, with Huffman
// codes made for these rows: its levels above (their intermediate-token compressor) do
// not always make the same stream of the same rows. Which of two matches they take
// depends on where the isal_zstream lies in memory (bits 16 and up of its address, not
// its contents, nor where the input, output or level buffer lie): the same rows gave one
// stream with it at 0x6e1776d24450 and another at 0x6e1776d34450, both valid. Here it is
// on the stack, which is placed anew for every process, so about one run in a hundred
// wrote some of its pictures differently. Level 0 and the histogram gave the same bytes
// wherever they lay.
std::optional<std::string> deflateRows(const FilteredRows& rows) {
  isal_huff_histogram histogram{};
  isal_update_histogram(rows.bytes.get(), static_cast<int>(rows.size), &histogram);
  isal_hufftables codes;
  if (isal_create_hufftables(&codes, &histogram) != 0) return std::nullopt;
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.level = 0;
  if (isal_deflate_set_hufftables(&stream, &codes, IGZIP_HUFFTABLE_CUSTOM) != COMP_OK) {
    return std::nullopt;
  }
  stream.gzip_flag = IGZIP_ZLIB;
  stream.end_of_stream = 1;
  stream.flush = NO_FLUSH;
  stream.next_in = rows.bytes.get();
  stream.avail_in = static_cast<std::uint32_t>(rows.size);
  // Room for the rows stored as they are, and then some: a single call usually does.
  std::string deflated(rows.size / 4 + 4096, '\0');
  std::size_t written = 0;
  while (true) {
    stream.next_out = reinterpret_cast<std::uint8_t*>(deflated.data()) + written;
    stream.avail_out = static_cast<std::uint32_t>(deflated.size() - written);
    if (isal_deflate(&stream) != COMP_OK) return std::nullopt;
    written = deflated.size() - stream.avail_out;
    if (stream.internal_state.state == ZSTATE_END) break;
    deflated.resize(deflated.size() * 2);
  }
  deflated.resize(written);
  return deflated;
}

// The PNG file of a picture of `width` x `height` pixels around its image data, already
// compressed; nothing, with the reason in `reason`, when libpng fails. On its own so that
// nothing of the caller lives across libpng's long jump.
std::optional<std::string> framedPNG(int width, int height, bool opaque,
                                     const std::string& deflated, std::string* reason) {
  std::string png;
  PNGWriteFailure failure;
  png_structp writer =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPNGError, onPNGWarning);
  png_infop info = writer != nullptr ? png_create_info_struct(writer) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    *reason = "there is no memory for the PNG writer";
    return std::nullopt;
  }
  if (setjmp(failure.jump) != 0) {
    png_destroy_write_struct(&writer, &info);
    *reason = "PNG: " + failure.reason;
    return std::nullopt;
  }
  png_set_write_fn(writer, &png, appendPNGData, flushNothing);
  png_set_IHDR(writer, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The white background that cairo's writer names, for viewers that show one.
  png_color_16 white{};
  white.red = white.green = white.blue = white.gray = 0xFF;
  png_set_bKGD(writer, info, &white);
  png_write_info(writer, info);
  // libpng frames the compressed data: each chunk's length, name and CRC.
  constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
  for (std::size_t at = 0; at < deflated.size(); at += kChunkBytes) {
    png_write_chunk(writer, reinterpret_cast<png_const_bytep>("IDAT"),
                    reinterpret_cast<png_const_bytep>(deflated.data() + at),
                    std::min(kChunkBytes, deflated.size() - at));
  }
  png_write_chunk(writer, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  png_destroy_write_struct(&writer, &info);
  return png;
}

}  // namespace

std::optional<std::string> picture_formats::encodePNG(cairo_surface_t* surface,
                                                      PNGPixelPass pixelPass,
                                                      std::string* reason) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const FilteredRows rows = filteredRows(surface, pixelPass);
  // ISA-L counts its input in 32 bits; a picture within kPictureFileMaxSide a side and
  // kPictureDecodeMaxPixels pixels is well within.
  if (rows.size > std::numeric_limits<std::uint32_t>::max() / 2) {
    *reason = "it is too large to write as PNG (" + std::to_string(width) + "x" +
              std::to_string(height) + " pixels)";
    return std::nullopt;
  }
  const std::optional<std::string> deflated = deflateRows(rows);
  if (!deflated) {
    *reason = "its pixels could not be compressed";
    return std::nullopt;
  }
  return framedPNG(width, height, rows.opaque, *deflated, reason);
}

namespace {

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
    case PictureFormat::kGIF:
      return "GIF";
  }
  return "picture";
}

PictureFile::PictureFile(PictureFormat format, std::filesystem::path path, CGSize naturalSize)
    : format_(format), path_(std::move(path)), naturalSize_(naturalSize) {}

PictureFile::~PictureFile() = default;

std::optional<CGSize> PictureFile::decodedSize(int /*width*/, int /*height*/) const {
  return std::nullopt;
}

namespace {

// One kept decode: the file as it was looked at, the size, and the picture or its error.
struct KeptPicture {
  std::string file;
  FileStatus status;
  PictureFormat format;
  double width;  // the decoded size where it is known, else the asked size
  double height;
  bool sizeKnown;
  CairoSurface surface;
  std::shared_ptr<NSError> error;
  std::size_t bytes;
};

struct KeptPictures {
  std::mutex mutex;
  std::list<KeptPicture> entries;  // the most recently used first
  std::size_t bytes = 0;
};

KeptPictures& keptPictures() {
  // Kept for the process, never destroyed: a surface may be drawn from while it exits.
  static KeptPictures* const kept = new KeptPictures;
  return *kept;
}

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.isRegular() && b.isRegular() && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

}  // namespace

CairoSurface decodeKeptPicture(PictureFile& picture, int width, int height,
                               std::shared_ptr<NSError>* error) {
  const SystemResult<FileStatus> looked = os().fileStatus(picture.path());
  if (!looked.ok() || !looked.value.isRegular()) return picture.decode(width, height, error);
  const std::optional<CGSize> known = picture.decodedSize(width, height);
  const double keyWidth = known ? known->width : width;
  const double keyHeight = known ? known->height : height;
  const std::string file = picture.path().string();
  KeptPictures& kept = keptPictures();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  for (auto entry = kept.entries.begin(); entry != kept.entries.end(); ++entry) {
    if (entry->file != file || entry->format != picture.format() ||
        entry->sizeKnown != known.has_value() || entry->width != keyWidth ||
        entry->height != keyHeight) {
      continue;
    }
    if (!sameFile(entry->status, looked.value)) {
      // The file changed since: what was kept of it is of no use any more.
      kept.bytes -= entry->bytes;
      kept.entries.erase(entry);
      break;
    }
    kept.entries.splice(kept.entries.begin(), kept.entries, entry);
    if (!entry->surface) {
      setError(error, entry->error);
      return nullptr;
    }
    return CairoSurface(cairo_surface_reference(entry->surface.get()));
  }
  std::shared_ptr<NSError> failure;
  CairoSurface decoded = picture.decode(width, height, &failure);
  const std::size_t bytes =
      decoded ? static_cast<std::size_t>(cairo_image_surface_get_stride(decoded.get())) *
                    static_cast<std::size_t>(cairo_image_surface_get_height(decoded.get()))
              : 0;
  if (bytes <= kKeptPictureBytes) {
    while (!kept.entries.empty() && kept.bytes + bytes > kKeptPictureBytes) {
      kept.bytes -= kept.entries.back().bytes;
      kept.entries.pop_back();
    }
    kept.entries.push_front(KeptPicture{
        file, looked.value, picture.format(), keyWidth, keyHeight, known.has_value(),
        decoded ? CairoSurface(cairo_surface_reference(decoded.get())) : nullptr, failure, bytes});
    kept.bytes += bytes;
  }
  if (!decoded) setError(error, failure);
  return decoded;
}

bool PictureFile::drawVector(cairo_t* /*context*/, const CGRect& /*rect*/,
                             std::shared_ptr<NSError>* error) {
  setError(error, unexpectedPictureError(path_, "a picture with a vector form (PDF or SVG)",
                                        "a " + std::string(pictureFormatName(format_)) + " bitmap"));
  return false;
}

std::unique_ptr<PictureFile> openPictureFile(const std::filesystem::path& file,
                                             std::span<const PictureFormat> accepted,
                                             std::shared_ptr<NSError>* error) {
  // Said before the size is asked for: the file system's answer for a FIFO or a device
  // ("Operation not supported") does not say what the file is.
  if (const std::string kind = nonRegularFileKind(file); !kind.empty()) {
    FileBytes notRegular;
    notRegular.notRegular = kind;
    setError(error, pictureError(FileFault::unreadable(file.string(), notRegular, 0)));
    return nullptr;
  }
  const SystemResult<FileStatus> looked = os().fileStatus(file);
  const FileStatus& status = looked.value;
  if (!looked.ok() || !status.isRegular()) {
    const int reason = !looked.ok()          ? looked.error
                       : status.isDirectory() ? EISDIR
                                              : ENOTSUP;  // as file_size words a FIFO's
    setError(error, unreadablePictureError(file, errnoText(reason)));
    return nullptr;
  }
  const std::uintmax_t size = status.size;
  if (size > kMaxPictureFileBytes) {
    setError(error, pictureError(FileFault::tooLarge(file.string(), kMaxPictureFileBytes)));
    return nullptr;
  }
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uintmax_t>(size, kSniffBytes));
  FileBytes read = readFileHead(file, wanted);
  if (read.error == 0 && read.bytes.size() < wanted) read.error = EIO;  // cut since the look
  if (read.error != 0) {
    setError(error, unreadablePictureError(file, errnoText(read.error)));
    return nullptr;
  }
  const std::string& head = read.bytes;
  const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());

  std::optional<PictureFormat> format;
  if (hasPNGSignature(head)) {
    format = PictureFormat::kPNG;
  } else if (head.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    format = PictureFormat::kJPEG;
  } else if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) {
    format = PictureFormat::kGIF;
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
      return openPNG(file, head, error);
    case PictureFormat::kJPEG:
      return picture_formats::openJPEG(file, error);
    case PictureFormat::kHEIF:
      return picture_formats::openHEIF(file, error);
    case PictureFormat::kPDF:
      return picture_formats::openPDF(file, error);
    case PictureFormat::kSVG:
      return picture_formats::openSVG(file, size, error);
    case PictureFormat::kGIF:
      return picture_formats::openGIF(file, error);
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
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
    cairo_surface_flush(surface);
    std::string reason;
    std::optional<std::string> encoded =
        picture_formats::encodePNG(surface, picture_formats::PNGPixelPass::kWidest, &reason);
    if (!encoded) {
      setError(error, pictureError(FileFault::unwritable(file.string(), reason)));
      return false;
    }
    png = std::move(*encoded);
  } else {
    // Other formats (masks, floating point) and surfaces in an error state: cairo's writer,
    // which says what it cannot do.
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, appendToString, &png);
    if (status != CAIRO_STATUS_SUCCESS) {
      setError(error, pictureError(FileFault::unwritable(file.string(), cairo_status_to_string(status))));
      return false;
    }
  }
  if (const int code = writeOutputFile(file, png); code != 0) {
    setError(error, pictureError(FileFault::unwritable(file.string(), errnoText(code))));
    return false;
  }
  return true;
}

}  // namespace platform
