// File: tools/picture_compare/picture_comparison.h
//
// Compares a picture with its approved one pixel by pixel, as snapshot tests of views do:
// two tolerances decide whether they match.
//
//   - perceptualPrecision: how close a pixel's colour must be to the approved pixel's to
//     count as the same. The colours are compared by their CIE delta E 2000 distance
//     (through lcms2), which is 0 to about 100; a pixel is changed when its distance is
//     above (1 - perceptualPrecision) x 100. At the default 0.98 that is 2, about the
//     smallest difference a person sees side by side, so antialiasing that another
//     FreeType or cairo rounds a few levels apart does not count; 1 counts every pixel
//     whose bytes differ.
//   - precision: the share of pixels that must be the same. 1 (the default) lets no pixel
//     change.
//
// A translucent pixel is compared as it shows over white and over black (the larger
// distance counts), so that a change of alpha alone is a change. Pictures of different
// sizes never match: they are laid over each other at their top left corners and every
// pixel that only one of them covers counts as changed. The pixels are judged, and the diff
// drawn, over the new picture alone: what the approved picture covers beyond it is counted
// as changed without being laid out, so that an approved picture far larger than any the
// programs draw costs no more memory than the new one (the program refuses one beyond
// kMaxPictureSide before decoding it).
//
// Used by the PictureCompare program (the campaign review's comparison with its approved
// pictures) and its tests. Stateless; each call may run on any thread.
//
// Example:
//   picture_compare::PictureComparison result = picture_compare::comparePictures(approved, fresh, {});
//   if (!result.matches) {
//     platform::CairoSurface diff = picture_compare::diffPicture(fresh, approved, result);
//   }

#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/render/pictures/picture_file.h"

namespace picture_compare {

// No picture the programs draw is larger on a side (the largest screen's expanded
// notification at 3x is under 3000 pixels); an approved picture beyond it is refused.
inline constexpr int kMaxPictureSide = 4096;

struct PictureComparisonOptions {
  double precision = 1.0;
  double perceptualPrecision = 0.98;
};

// What each pixel of the new picture is, against the approved one.
enum class PixelVerdict : std::uint8_t {
  kSame,       // the same bytes
  kTolerated,  // other bytes, within the perceptual tolerance
  kChanged,    // beyond it, or covered by one picture only
};

struct PixelBox {
  int x = 0, y = 0, width = 0, height = 0;
};

struct PictureComparison {
  int approvedWidth = 0, approvedHeight = 0;
  int newWidth = 0, newHeight = 0;
  // The new picture's size: the verdicts' and the diff picture's.
  int width = 0, height = 0;
  // The union of the two pictures, laid over each other at their top left corners.
  std::int64_t pixels = 0;
  std::int64_t differing = 0;  // pixels whose bytes differ (tolerated or changed)
  std::int64_t changed = 0;
  // The largest delta E 2000 between two pixels that both pictures cover.
  double maxDeltaE = 0;
  // The distance above which a pixel counts as changed.
  double tolerance = 0;
  std::optional<PixelBox> changedBox;  // around every changed pixel
  bool matches = false;
  // width x height verdicts, row by row (the union's pixels outside them are changed).
  std::vector<PixelVerdict> verdicts;

  bool sameSize() const { return approvedWidth == newWidth && approvedHeight == newHeight; }
  double changedShare() const {
    return pixels == 0 ? 0.0 : static_cast<double>(changed) / static_cast<double>(pixels);
  }
};

// Both surfaces are image surfaces (ARGB32 or RGB24), as readPictureFile gives them.
[[nodiscard]] PictureComparison comparePictures(cairo_surface_t* approved, cairo_surface_t* fresh,
                                                const PictureComparisonOptions& options);

// A picture of the comparison, the new picture's size: the new picture faded to light grey,
// tolerated pixels in amber, changed pixels in magenta and a magenta frame around them
// (one changed pixel is otherwise hard to find). Null with an error when it cannot be made.
[[nodiscard]] platform::CairoSurface diffPicture(cairo_surface_t* fresh, cairo_surface_t* approved,
                                       const PictureComparison& comparison,
                                       std::shared_ptr<platform::NSError>* error);

}  // namespace picture_compare
