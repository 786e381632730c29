// File: platform/render/color_conversion.cc

#include "platform/render/color_conversion.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace platform {
namespace {

double unit(double component) {
  return std::isfinite(component) ? std::clamp(component, 0.0, 1.0) : 0.0;
}

// The finite value, or 0: a transform must never see NaN or infinity.
double finite(double component) { return std::isfinite(component) ? component : 0.0; }

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};

// sRGB's tone curve in the parametric form of ICC type 4: linear below 0.04045, a 2.4
// power above.
cmsToneCurve* sRGBToneCurve() {
  const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

cmsHPROFILE rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

// A transform from `source` (freed here) to sRGB doubles.
cmsHTRANSFORM toSRGB(cmsHPROFILE source, cmsUInt32Number inputFormat) {
  cmsHPROFILE sRGB = cmsCreate_sRGBProfile();
  // No cache: the same transform is used from any thread; no optimisation: the float
  // pipeline stays exact rather than going through lookup tables.
  cmsHTRANSFORM transform = cmsCreateTransform(source, inputFormat, sRGB, TYPE_RGB_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(source);
  cmsCloseProfile(sRGB);
  return transform;
}

struct Transforms {
  cmsHTRANSFORM displayP3 = nullptr;
  cmsHTRANSFORM linearSRGB = nullptr;
  cmsHTRANSFORM grey22 = nullptr;

  Transforms() {
    const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const cmsCIExyYTRIPLE srgb{{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
    displayP3 = toSRGB(rgbProfile(p3, sRGBToneCurve()), TYPE_RGB_DBL);
    linearSRGB = toSRGB(rgbProfile(srgb, cmsBuildGamma(nullptr, 1.0)), TYPE_RGB_DBL);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    grey22 = toSRGB(cmsCreateGrayProfile(&kD65, gamma), TYPE_GRAY_DBL);
    cmsFreeToneCurve(gamma);
  }
  ~Transforms() {
    for (cmsHTRANSFORM transform : {displayP3, linearSRGB, grey22}) {
      if (transform != nullptr) cmsDeleteTransform(transform);
    }
  }
  Transforms(const Transforms&) = delete;
  Transforms& operator=(const Transforms&) = delete;
};

const Transforms& transforms() {
  static const Transforms made;
  return made;
}

}  // namespace

std::array<double, 4> sRGBComponentsForDrawing(std::string_view colorSpace,
                                               const std::array<double, 4>& rgba) {
  const double alpha = unit(rgba[3]);
  cmsHTRANSFORM transform = nullptr;
  bool grey = false;
  if (colorSpace == "display-p3") {
    transform = transforms().displayP3;
  } else if (colorSpace == "extended-linear-srgb") {
    transform = transforms().linearSRGB;
  } else if (colorSpace == "gray-gamma-22" || colorSpace == "extended-gray") {
    transform = transforms().grey22;
    grey = true;
  }
  if (transform == nullptr) return {unit(rgba[0]), unit(rgba[1]), unit(rgba[2]), alpha};

  double in[3] = {finite(rgba[0]), finite(rgba[1]), finite(rgba[2])};
  double out[3] = {0.0, 0.0, 0.0};
  if (grey) {
    // Beyond 1 an extended grey is brighter than white, which sRGB cannot show; below 0
    // it is black. The gamma curve is only defined from 0 up.
    in[0] = std::clamp(in[0], 0.0, 1.0);
  }
  cmsDoTransform(transform, in, out, 1);
  return {unit(out[0]), unit(out[1]), unit(out[2]), alpha};
}

}  // namespace platform
