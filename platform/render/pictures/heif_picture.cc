// File: platform/render/pictures/heif_picture.cc
//
// HEIF (HEIC, AVIF) with libheif, loaded when a HEIF file is first opened. libheif cannot
// decode at a reduced scale, so the picture decoded is the smallest of the primary image
// and its thumbnails that covers the drawn size, and it must lie within the pixel bound.

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/render/pictures/loaded_library.h"
#include "platform/render/pictures/picture_formats.h"

namespace platform::picture_formats {
namespace {

// libheif is loaded when a HEIF picture is first opened (loaded_library.h).
#define NE_HEIF_FUNCTIONS(X)                                                                   \
  X(heif_check_filetype) X(heif_context_alloc) X(heif_context_free)                            \
  X(heif_context_get_primary_image_handle) X(heif_context_read_from_file)                      \
  X(heif_context_set_maximum_image_size_limit) X(heif_decode_image)                            \
  X(heif_decoding_options_alloc) X(heif_decoding_options_free) X(heif_image_get_height)        \
  X(heif_image_get_plane) X(heif_image_get_width) X(heif_image_handle_get_height)              \
  X(heif_image_handle_get_list_of_thumbnail_IDs)                                               \
  X(heif_image_handle_get_number_of_thumbnails) X(heif_image_handle_get_thumbnail)             \
  X(heif_image_handle_get_width) X(heif_image_handle_has_alpha_channel)                        \
  X(heif_image_handle_release) X(heif_image_release)

struct HEIFLibrary {
  NE_HEIF_FUNCTIONS(NE_LIBRARY_MEMBER)
};

// Set once, by loadHEIF, before any other function here is called.
const HEIFLibrary* heif = nullptr;

// Whether libheif is loaded (now, the first time); `why` says why not.
bool loadHEIF(std::string* why) {
  static std::string failure;
  static const bool loaded = [] {
    heif = loadLibraryTable<HEIFLibrary>("libheif", {NE_HEIF_SONAME},
                                         {NE_HEIF_FUNCTIONS(NE_LIBRARY_NAME)}, &failure);
    return heif != nullptr;
  }();
  if (!loaded) *why = failure;
  return loaded;
}


struct ContextRelease {
  void operator()(heif_context* context) const { heif->heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif->heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif->heif_image_release(image); }
};
struct OptionsRelease {
  void operator()(heif_decoding_options* options) const { heif->heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextRelease>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

std::string reason(const heif_error& error) {
  return error.message != nullptr ? error.message : "unknown error";
}

// libheif's own limit on what it reads is the side bound squared (it takes a side); the
// pixel bound, which is lower, is checked before any image is decoded, so that a primary
// image above it can still give its thumbnail. The decode itself runs under a tighter
// limit, decodeSideLimit.
constexpr int kSecurityLimitSide = kPictureFileMaxSide;

// The side bound libheif is given before it decodes: what the chosen image's header claims,
// rounded up to the coding tree's 64-pixel blocks, which is as far as an honest stream goes
// past it, and never more than twice the side of a square within the pixel bound. libheif
// checks the coded stream's own size against it before the decoder allocates anything: a
// file whose header claims 256 x 256 but whose stream is 8192 x 8192 is refused there (the
// decode of such a stream took 521 MB and 9.4 s), and no stream decodes to more than four
// times the pixel bound. A picture within the pixel bound but longer than that on a side
// is refused with libheif's reason.
constexpr int kDecodeSideCap = 2 * 1773;  // 1773 x 1773 is the largest square within 3 Mi
static_assert(std::int64_t{kDecodeSideCap / 2} * (kDecodeSideCap / 2) <= kHEIFDecodeMaxPixels);

int decodeSideLimit(int width, int height) {
  const int side = std::max({width, height, 1});
  // libheif refuses a side that reaches its limit, not only one past it.
  const int rounded = (side + 63) / 64 * 64 + 1;
  return std::min(rounded, kDecodeSideCap);
}

std::int64_t pixelCount(const heif_image_handle* handle) {
  return std::int64_t{heif->heif_image_handle_get_width(handle)} * heif->heif_image_handle_get_height(handle);
}

std::vector<Handle> thumbnailsOf(const heif_image_handle* primary) {
  std::vector<Handle> thumbnails;
  const int count = heif->heif_image_handle_get_number_of_thumbnails(primary);
  std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
  if (!ids.empty()) {
    heif->heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
  }
  for (heif_item_id id : ids) {
    heif_image_handle* thumbnail = nullptr;
    if (heif->heif_image_handle_get_thumbnail(primary, id, &thumbnail).code == heif_error_Ok) {
      thumbnails.emplace_back(thumbnail);
    }
  }
  return thumbnails;
}

// Of the primary image and its thumbnails within the decoding bound, the smallest that
// covers the drawn size; else the largest there is, a little blurred rather than not
// drawn; else the primary image, which is then refused.
const heif_image_handle* imageToDecode(const heif_image_handle* primary,
                                       const std::vector<Handle>& thumbnails, int width,
                                       int height) {
  const auto covers = [width, height](const heif_image_handle* handle) {
    return heif->heif_image_handle_get_width(handle) >= width &&
           heif->heif_image_handle_get_height(handle) >= height;
  };
  std::vector<const heif_image_handle*> decodable;
  if (pixelCount(primary) <= kHEIFDecodeMaxPixels) decodable.push_back(primary);
  for (const Handle& thumbnail : thumbnails) {
    if (isDrawableSize(heif->heif_image_handle_get_width(thumbnail.get()),
                       heif->heif_image_handle_get_height(thumbnail.get())) &&
        pixelCount(thumbnail.get()) <= kHEIFDecodeMaxPixels) {
      decodable.push_back(thumbnail.get());
    }
  }
  const heif_image_handle* chosen = nullptr;
  for (const heif_image_handle* candidate : decodable) {
    if (covers(candidate) && (chosen == nullptr || pixelCount(candidate) < pixelCount(chosen))) {
      chosen = candidate;
    }
  }
  if (chosen == nullptr) {
    for (const heif_image_handle* candidate : decodable) {
      if (chosen == nullptr || pixelCount(candidate) > pixelCount(chosen)) chosen = candidate;
    }
  }
  if (chosen == nullptr) chosen = primary;
  return chosen;
}

// libheif's RGBA bytes turned into cairo's pixels where they lie.
void toCairoPixels(std::uint8_t* plane, int imageWidth, int imageHeight, int stride) {
  for (int y = 0; y < imageHeight; ++y) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < imageWidth; ++x) {
      std::uint8_t* in = row + 4 * x;
      const std::uint32_t a = in[3];
      // Cairo keeps colours premultiplied by alpha, in native 32-bit words.
      const auto premultiplied = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      const std::uint32_t word = (a << 24) | (premultiplied(in[0]) << 16) |
                                 (premultiplied(in[1]) << 8) | premultiplied(in[2]);
      std::memcpy(in, &word, sizeof word);
    }
  }
}

class HEIFPicture final : public PictureFileBase {
 public:
  HEIFPicture(std::filesystem::path file, Context context, Handle primary)
      : PictureFileBase(PictureFormat::kHEIF, std::move(file),
                        CGSize{double(heif->heif_image_handle_get_width(primary.get())),
                               double(heif->heif_image_handle_get_height(primary.get()))}),
        context_(std::move(context)),
        primary_(std::move(primary)) {}

  CairoSurface decode(int width, int height, std::shared_ptr<NSError>* error) override {
    // Held until the decode is done: the chosen image may be one of them.
    const std::vector<Handle> thumbnails = thumbnailsOf(primary_.get());
    const heif_image_handle* chosen = imageToDecode(primary_.get(), thumbnails, width, height);
    const int pictureWidth = heif->heif_image_handle_get_width(chosen);
    const int pictureHeight = heif->heif_image_handle_get_height(chosen);
    if (pixelCount(chosen) > kHEIFDecodeMaxPixels) {
      setError(error, overBudgetError(path(), pictureWidth, pictureHeight, kHEIFDecodeMaxPixels));
      return nullptr;
    }

    heif->heif_context_set_maximum_image_size_limit(context_.get(),
                                              decodeSideLimit(pictureWidth, pictureHeight));
    const bool alpha = heif->heif_image_handle_has_alpha_channel(chosen) != 0;
    std::unique_ptr<heif_decoding_options, OptionsRelease> options(heif->heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    // RGBA even without alpha (libheif makes it opaque): four bytes a pixel, which are
    // turned into cairo's pixels where they lie, so that no second copy is made.
    const heif_error status = heif->heif_decode_image(chosen, &decoded, heif_colorspace_RGB,
                                                heif_chroma_interleaved_RGBA, options.get());
    Image image(decoded);
    if (status.code != heif_error_Ok || !image) {
      setError(error, invalidPictureError(path(), "HEIF", reason(status)));
      return nullptr;
    }
    const int imageWidth = heif->heif_image_get_width(image.get(), heif_channel_interleaved);
    const int imageHeight = heif->heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    std::uint8_t* plane = heif->heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || !isDrawableSize(imageWidth, imageHeight) ||
        std::int64_t{imageWidth} * imageHeight > kHEIFDecodeMaxPixels ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, imageWidth) ||
        stride % 4 != 0) {
      setError(error, invalidPictureError(path(), "HEIF",
                                          "it decodes to no 8-bit RGBA image within the bounds"));
      return nullptr;
    }
    toCairoPixels(plane, imageWidth, imageHeight, stride);
    CairoSurface surface(cairo_image_surface_create_for_data(
        plane, alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, imageWidth, imageHeight, stride));
    static cairo_user_data_key_t imageKey;
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface.get(), &imageKey, image.get(),
                                    [](void* held) {
                                      heif->heif_image_release(static_cast<heif_image*>(held));
                                    }) != CAIRO_STATUS_SUCCESS) {
      setError(error, unreadablePictureError(path(), "it cannot be held in memory"));
      return nullptr;
    }
    image.release();  // the surface holds it now
    cairo_surface_mark_dirty(surface.get());
    return surface;
  }

 private:
  const Context context_;
  const Handle primary_;
};

}  // namespace

bool looksLikeHEIF(const unsigned char* bytes, std::size_t size) {
  // An ISO media file starts with its ftyp box; anything else is no HEIF file, and loads
  // no libheif to say so.
  if (size < 12 || std::memcmp(bytes + 4, "ftyp", 4) != 0) return false;
  // A library that cannot be loaded is said when the file is opened.
  std::string why;
  if (!loadHEIF(&why)) return true;
  const heif_filetype_result type = heif->heif_check_filetype(bytes, static_cast<int>(size));
  return type == heif_filetype_yes_supported || type == heif_filetype_yes_unsupported;
}

std::unique_ptr<PictureFile> openHEIF(const std::filesystem::path& file,
                                      std::shared_ptr<NSError>* error) {
  if (std::string why; !loadHEIF(&why)) {
    setError(error, unreadablePictureError(file, why));
    return nullptr;
  }
  Context context(heif->heif_context_alloc());
  if (!context) {
    setError(error, unreadablePictureError(file, "out of memory"));
    return nullptr;
  }
  heif->heif_context_set_maximum_image_size_limit(context.get(), kSecurityLimitSide);
  heif_error status = heif->heif_context_read_from_file(context.get(), file.c_str(), nullptr);
  if (status.code != heif_error_Ok) {
    setError(error, invalidPictureError(file, "HEIF", reason(status)));
    return nullptr;
  }
  heif_image_handle* primary = nullptr;
  status = heif->heif_context_get_primary_image_handle(context.get(), &primary);
  Handle handle(primary);
  if (status.code != heif_error_Ok || !handle) {
    setError(error, invalidPictureError(file, "HEIF", reason(status)));
    return nullptr;
  }
  const int width = heif->heif_image_handle_get_width(handle.get());
  const int height = heif->heif_image_handle_get_height(handle.get());
  if (!isDrawableSize(width, height)) {
    setError(error, sideBoundError(file, width, height));
    return nullptr;
  }
  return std::make_unique<HEIFPicture>(file, std::move(context), std::move(handle));
}

}  // namespace platform::picture_formats
