// File: platform/uikit/ui_appearance.h
//
// UIAppearance: the device's appearance, which chooses the entries of colour and image
// sets (`luminosity` dark or light, `contrast` high) and the values of UIKit's system
// colours. It is part of the current context's UI resources (ui_resources.h): the host
// sets it once, from its command line, before the extension runs (setAppearance);
// everything that resolves a colour or picture reads it from then on (currentAppearance,
// beside the resources that hold it).
//
// Thread contract: any thread.

#pragma once

namespace platform {

struct UIAppearance {
  bool dark = false;          // Dark mode; light otherwise.
  bool highContrast = false;  // The accessibility setting "Increase Contrast".
  friend bool operator==(const UIAppearance&, const UIAppearance&) = default;
};

}  // namespace platform
