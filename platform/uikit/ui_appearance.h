// File: platform/uikit/ui_appearance.h
//
// UIAppearance: the device's appearance, which chooses the entries of colour and image
// sets (`luminosity` dark or light, `contrast` high) and the values of UIKit's system
// colours. The host sets it once, from its command line, before the extension runs;
// everything that resolves a colour or picture reads it from then on.
//
// Thread contract: setCurrentAppearance is called before any other thread reads the
// appearance; currentAppearance may be called from any thread.

#pragma once

namespace platform {

struct UIAppearance {
  bool dark = false;          // Dark mode; light otherwise.
  bool highContrast = false;  // The accessibility setting "Increase Contrast".
  friend bool operator==(const UIAppearance&, const UIAppearance&) = default;
};

// Host setting: the appearance colours and pictures resolve for. Light, normal contrast
// until it is set.
void setCurrentAppearance(UIAppearance appearance);
[[nodiscard]] UIAppearance currentAppearance();

}  // namespace platform
