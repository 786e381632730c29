// File: platform/render/screen_list.h
//
// The screens a drawing program is asked to draw in one run: `--device` as one device of
// the table (platform/render/device_screens.h, by name or slug), `all` of them, or a comma
// list; `--appearance` as light, dark, `all` (light and dark) or a comma list. Every device
// is drawn in every appearance, device by device, in the order given (`all`: the table's),
// a screen asked for twice drawn once. Each screen's pictures go to a folder of its own,
// SLUG-APPEARANCE ("iphone-15-dark"), so that a review finds them by name.
//
// Callers: the banner tool and the content program, while their command line is parsed.
// Constant data and pure functions: any thread.
//
// Example:
//   std::string error;
//   auto devices = platform::UIDeviceScreenList("iphone-se-3,iphone-15", &error);
//   auto appearances = platform::UIAppearanceList("all", &error);
//   for (const platform::UIScreenChoice& screen : platform::UIScreenChoices(*devices, *appearances))
//     draw(screen.device, screen.appearance, dir / screen.folder());

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/device_screens.h"

namespace platform {

struct UIScreenChoice {
  UIDeviceScreen device;
  std::string_view appearance;  // "light" or "dark"

  // "iphone-15-dark".
  std::string folder() const;
};

// The devices `value` names, or nothing with `error` saying which name is not one and
// listing the accepted values.
[[nodiscard]] std::optional<std::vector<UIDeviceScreen>> UIDeviceScreenList(std::string_view value,
                                                                           std::string* error);

// The appearances `value` names ("light", "dark"), or nothing with `error` as above.
[[nodiscard]] std::optional<std::vector<std::string_view>> UIAppearanceList(std::string_view value,
                                                                           std::string* error);

// Every device in every appearance, device by device.
[[nodiscard]] std::vector<UIScreenChoice> UIScreenChoices(
    const std::vector<UIDeviceScreen>& devices, const std::vector<std::string_view>& appearances);

}  // namespace platform
