// File: platform/render/pictures/vector_picture.cc
//
// Vector pictures: PDF with poppler (the first page, as Xcode takes it) and SVG with
// librsvg, each loaded when a document of its format is first opened. Both draw straight into a cairo context, so a vector picture costs what the
// drawn area costs, at any size.
//
// An SVG is read from memory with no base file: librsvg then loads nothing that it names
// outside the file (other files, network addresses), only what the file itself holds.

#include <glib.h>
#include <librsvg/rsvg.h>
#include <poppler.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/regular_file.h"
#include "platform/render/pictures/loaded_library.h"
#include "platform/render/pictures/picture_formats.h"

namespace platform::picture_formats {
namespace {

// poppler and librsvg are loaded when a document of theirs is first opened
// (loaded_library.h); glib and gobject, which both use, the renderer links anyway.
#define NE_POPPLER_FUNCTIONS(X)                                                     \
  X(poppler_document_new_from_file) X(poppler_document_get_n_pages)                 \
  X(poppler_document_get_page) X(poppler_page_get_size) X(poppler_page_render)
#define NE_RSVG_FUNCTIONS(X)                                                        \
  X(rsvg_handle_new_from_data) X(rsvg_handle_set_dpi) X(rsvg_handle_render_document) \
  X(rsvg_handle_get_intrinsic_dimensions) X(rsvg_handle_get_intrinsic_size_in_pixels)

struct PopplerLibrary {
  NE_POPPLER_FUNCTIONS(NE_LIBRARY_MEMBER)
};
struct RsvgLibrary {
  NE_RSVG_FUNCTIONS(NE_LIBRARY_MEMBER)
};

// Each set once, by its loader, before any other function here calls it.
const PopplerLibrary* poppler = nullptr;
const RsvgLibrary* rsvg = nullptr;

// Whether `Table` is loaded into `table` (now, the first time); `why` says why not.
template <typename Table>
bool loadTable(const Table*& table, std::string_view library, std::initializer_list<const char*> sonames,
               std::initializer_list<const char*> symbols, std::string* why) {
  static std::string failure;
  static const bool loaded = [&] {
    table = loadLibraryTable<Table>(library, sonames, symbols, &failure);
    return table != nullptr;
  }();
  if (!loaded) *why = failure;
  return loaded;
}

bool loadPoppler(std::string* why) {
  return loadTable(poppler, "poppler", {NE_POPPLER_SONAME}, {NE_POPPLER_FUNCTIONS(NE_LIBRARY_NAME)},
                   why);
}

bool loadRsvg(std::string* why) {
  return loadTable(rsvg, "librsvg", {NE_RSVG_SONAME}, {NE_RSVG_FUNCTIONS(NE_LIBRARY_NAME)}, why);
}

// The largest side, in points, of a document drawn: 16384 points is 5.8 metres, far more
// than any picture of an app. The smallest: a hundredth of a point, below which mapping
// the document onto what it is drawn over makes no matrix cairo can invert.
constexpr double kMaxDocumentSide = kPictureFileMaxSide;
constexpr double kMinDocumentSide = 0.01;
// An SVG is a text that librsvg parses whole into memory.
constexpr std::uintmax_t kMaxSVGBytes = 16u << 20;

struct GObjectRelease {
  void operator()(void* object) const { g_object_unref(object); }
};
struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorHandle = std::unique_ptr<GError, GErrorRelease>;

std::string reasonOf(const GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

bool isDrawableDocumentSize(double width, double height) {
  return std::isfinite(width) && std::isfinite(height) && width >= kMinDocumentSide &&
         height >= kMinDocumentSide && width <= kMaxDocumentSide && height <= kMaxDocumentSide;
}

std::string documentSizeBound() {
  return "of at least 0.01 and at most " + std::to_string(static_cast<int>(kMaxDocumentSide)) +
         " points a side";
}

std::string documentSizeText(double width, double height) {
  return std::to_string(width) + " x " + std::to_string(height) + " points";
}

// The shared part of both formats: a raster is the document drawn into a new surface.
class VectorPicture : public PictureFileBase {
 public:
  using PictureFileBase::PictureFileBase;

  CairoSurface decode(int width, int height, std::shared_ptr<NSError>* error) override {
    if (width < 1 || height < 1 || std::int64_t{width} * height > kPictureDecodeMaxPixels) {
      setError(error, overBudgetError(path(), width, height));
      return nullptr;
    }
    CairoSurface surface = newImageSurface(CAIRO_FORMAT_ARGB32, width, height, path(), error);
    if (!surface) return nullptr;
    CairoContext context(cairo_create(surface.get()));
    if (!drawVector(context.get(), CGRectMake(0, 0, width, height), error)) return nullptr;
    context.reset();
    cairo_surface_flush(surface.get());
    return surface;
  }

 protected:
  // Maps the document's own size onto `rect`, stretched, for `draw`.
  void mapOnto(cairo_t* context, const CGRect& rect) const {
    cairo_translate(context, rect.origin.x, rect.origin.y);
    cairo_scale(context, rect.size.width / naturalSize().width,
                rect.size.height / naturalSize().height);
  }

  bool contextFailed(cairo_t* context, std::shared_ptr<NSError>* error) const {
    const cairo_status_t status = cairo_status(context);
    if (status == CAIRO_STATUS_SUCCESS) return false;
    setError(error, invalidPictureError(path(), pictureFormatName(format()),
                                        cairo_status_to_string(status)));
    return true;
  }
};

class PDFPicture final : public VectorPicture {
 public:
  PDFPicture(std::filesystem::path file, PopplerDocument* document, PopplerPage* page,
             CGSize size)
      : VectorPicture(PictureFormat::kPDF, std::move(file), size),
        document_(document),
        page_(page) {}

  bool drawVector(cairo_t* context, const CGRect& rect, std::shared_ptr<NSError>* error) override {
    cairo_save(context);
    mapOnto(context, rect);
    poppler->poppler_page_render(page_.get(), context);
    cairo_restore(context);
    return !contextFailed(context, error);
  }

 private:
  // The page belongs to the document, which must outlive it: declared first, freed last.
  const std::unique_ptr<PopplerDocument, GObjectRelease> document_;
  const std::unique_ptr<PopplerPage, GObjectRelease> page_;
};

class SVGPicture final : public VectorPicture {
 public:
  SVGPicture(std::filesystem::path file, RsvgHandle* handle, CGSize size)
      : VectorPicture(PictureFormat::kSVG, std::move(file), size), handle_(handle) {}

  bool drawVector(cairo_t* context, const CGRect& rect, std::shared_ptr<NSError>* error) override {
    cairo_save(context);
    mapOnto(context, rect);
    const RsvgRectangle viewport{0.0, 0.0, naturalSize().width, naturalSize().height};
    GError* failure = nullptr;
    const bool drawn = rsvg->rsvg_handle_render_document(handle_.get(), context, &viewport, &failure);
    GErrorHandle owned(failure);
    cairo_restore(context);
    if (!drawn) {
      setError(error, invalidPictureError(path(), "SVG", reasonOf(owned.get())));
      return false;
    }
    return !contextFailed(context, error);
  }

 private:
  const std::unique_ptr<RsvgHandle, GObjectRelease> handle_;
};

// An SVG's size in points: its width and height when they are absolute lengths (a CSS
// pixel is a point, as on the device), else its viewBox.
std::optional<CGSize> svgSize(RsvgHandle* handle) {
  double width = 0.0;
  double height = 0.0;
  if (rsvg->rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    return CGSize{width, height};
  }
  gboolean hasWidth = FALSE;
  gboolean hasHeight = FALSE;
  gboolean hasViewBox = FALSE;
  RsvgLength widthLength{};
  RsvgLength heightLength{};
  RsvgRectangle viewBox{};
  rsvg->rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &widthLength, &hasHeight, &heightLength,
                                       &hasViewBox, &viewBox);
  if (hasViewBox) return CGSize{viewBox.width, viewBox.height};
  return std::nullopt;
}

}  // namespace

std::unique_ptr<PictureFile> openPDF(const std::filesystem::path& file,
                                     std::shared_ptr<NSError>* error) {
  if (std::string why; !loadPoppler(&why)) {
    setError(error, unreadablePictureError(file, why));
    return nullptr;
  }
  GError* failure = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, &failure);
  if (uri == nullptr) {
    GErrorHandle owned(failure);
    setError(error, unreadablePictureError(file, reasonOf(owned.get())));
    return nullptr;
  }
  PopplerDocument* opened = poppler->poppler_document_new_from_file(uri, nullptr, &failure);
  g_free(uri);
  std::unique_ptr<PopplerDocument, GObjectRelease> document(opened);
  GErrorHandle owned(failure);
  if (!document) {
    setError(error, invalidPictureError(file, "PDF", reasonOf(owned.get())));
    return nullptr;
  }
  if (poppler->poppler_document_get_n_pages(document.get()) < 1) {
    setError(error, invalidPictureError(file, "PDF", "it has no page"));
    return nullptr;
  }
  std::unique_ptr<PopplerPage, GObjectRelease> page(poppler->poppler_document_get_page(document.get(), 0));
  if (!page) {
    setError(error, invalidPictureError(file, "PDF", "its first page cannot be read"));
    return nullptr;
  }
  double width = 0.0;
  double height = 0.0;
  poppler->poppler_page_get_size(page.get(), &width, &height);
  if (!isDrawableDocumentSize(width, height)) {
    setError(error, unexpectedPictureError(file, "a first page " + documentSizeBound(),
                                           documentSizeText(width, height)));
    return nullptr;
  }
  return std::make_unique<PDFPicture>(file, document.release(), page.release(),
                                      CGSize{width, height});
}

std::unique_ptr<PictureFile> openSVG(const std::filesystem::path& file, std::uintmax_t size,
                                     std::shared_ptr<NSError>* error) {
  if (std::string why; !loadRsvg(&why)) {
    setError(error, unreadablePictureError(file, why));
    return nullptr;
  }
  if (size > kMaxSVGBytes) {
    setError(error, pictureError(FileFault::tooLarge(file.string(), kMaxSVGBytes,
                                                     "the most an SVG may have")));
    return nullptr;
  }
  const FileBytes read = readRegularFile(file, kMaxSVGBytes);
  if (!read.ok()) {
    setError(error, pictureError(FileFault::unreadable(file.string(), read, kMaxSVGBytes,
                                                       "the most an SVG may have")));
    return nullptr;
  }
  GError* failure = nullptr;
  RsvgHandle* opened = rsvg->rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(read.bytes.data()),
                                                 read.bytes.size(), &failure);
  std::unique_ptr<RsvgHandle, GObjectRelease> handle(opened);
  GErrorHandle owned(failure);
  if (!handle) {
    setError(error, invalidPictureError(file, "SVG", reasonOf(owned.get())));
    return nullptr;
  }
  // Lengths in physical units come out in CSS pixels, which are the device's points.
  rsvg->rsvg_handle_set_dpi(handle.get(), 96.0);
  const std::optional<CGSize> natural = svgSize(handle.get());
  if (!natural) {
    setError(error, unexpectedPictureError(file,
                                           "an SVG with a size: an absolute width and height, or "
                                           "a viewBox"));
    return nullptr;
  }
  if (!isDrawableDocumentSize(natural->width, natural->height)) {
    setError(error, unexpectedPictureError(file, "an SVG " + documentSizeBound(),
                                           documentSizeText(natural->width, natural->height)));
    return nullptr;
  }
  return std::make_unique<SVGPicture>(file, handle.release(), *natural);
}

}  // namespace platform::picture_formats
