// File: platform/uikit/cg_geometry.h
//
// The geometry values of views: CGPoint, CGSize and CGRect in points, as Core Graphics
// spells them (CGFloat is a double on 64-bit devices). A frame is a rectangle in its
// superview's coordinates, origin at the top left, y growing downwards.
//
// Callers: the views, the interface-file loader and the host's renderer. Plain values.

#pragma once

namespace platform {

using CGFloat = double;

struct CGPoint {
  CGFloat x = 0.0;
  CGFloat y = 0.0;
  friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
  CGFloat width = 0.0;
  CGFloat height = 0.0;
  friend bool operator==(const CGSize&, const CGSize&) = default;
};

struct CGRect {
  CGPoint origin;
  CGSize size;
  friend bool operator==(const CGRect&, const CGRect&) = default;
};

inline constexpr CGRect CGRectZero{};

[[nodiscard]] inline constexpr CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width,
                                                 CGFloat height) {
  return CGRect{CGPoint{x, y}, CGSize{width, height}};
}

}  // namespace platform
