// File: platform/host/drawing/screen_list.h
//
// The screens a drawing program is asked to draw in one run: `--device` as one device of
// the table (platform/render/device_screens.h, by name or slug), `all` of them, or a comma
// list; `--appearance` as light, dark, `all` (light and dark) or a comma list. Every device
// is drawn in every appearance, device by device, in the order given (`all`: the table's),
// a screen asked for twice drawn once. Each screen's pictures go to a folder of its own,
// SLUG-APPEARANCE ("iphone-15-dark"), so that a review finds them by name.
//
// Callers: the banner tool and the content program, while their command line is parsed;
// a list that names what is not a device or an appearance is a fault of the command line.
// Constant data and pure functions: any thread.
//
// Example:
//   auto devices = platform::UIDeviceScreenList("iphone-se-3,iphone-15");
//   auto appearances = platform::UIAppearanceList("all");
//   if (!devices) return failWithHostError(devices.error());  // 64: "\"x\" is not one of..."
//   for (const platform::UIScreenChoice& screen : platform::UIScreenChoices(*devices, *appearances))
//     draw(screen.device, screen.appearance, dir / screen.folder());

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/shared/host_result.h"
#include "platform/render/device_screens.h"

namespace platform {

struct UIScreenChoice {
  UIDeviceScreen device;
  std::string_view appearance;  // "light" or "dark"

  // "iphone-15-dark".
  std::string folder() const;
};

// The devices `value` names, or an error of the command line (64) saying which name is
// not one and listing the accepted values.
[[nodiscard]] HostResult<std::vector<UIDeviceScreen>> UIDeviceScreenList(std::string_view value);

// The appearances `value` names ("light", "dark"), or an error as above.
[[nodiscard]] HostResult<std::vector<std::string_view>> UIAppearanceList(std::string_view value);

// Every device in every appearance, device by device.
[[nodiscard]] std::vector<UIScreenChoice> UIScreenChoices(
    const std::vector<UIDeviceScreen>& devices, const std::vector<std::string_view>& appearances);

}  // namespace platform
