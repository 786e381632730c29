// File: platform/host/drawing/drawing_screen.h
//
// The per-screen step of the two drawing programs (the content program and
// NotificationBanner): the screens their --device and --appearance name, each a value that
// says where its picture and report go, and the one loop that draws them in turn.
//
// A run names one screen (the picture and report files of its command line) or, with an
// output folder, every device in every appearance, each into DIR/SLUG-APPEARANCE/
// (platform/host/drawing/screen_list.h). The loop makes each screen's folder before the program
// draws it; a folder that cannot be made, or a screen that is not drawn, is reported by the
// folder's name and the others are still drawn. The run's exit status is the first failed
// screen's, except that a broken bundle (78), which every screen would meet, ends the loop.
//
// Thread contract: the program's main thread. The values are plain data.
//
// Example:
//   const std::vector<platform::DrawingScreen> screens = platform::drawingScreens(
//       options.drawing, {.folder = dir, .pictureName = "banner"});
//   return platform::drawEachScreen(screens, [&](const platform::DrawingScreen& screen) {
//     return drawBanner(content, screen);
//   });

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/drawing/drawing_options.h"
#include "platform/render/device_screens.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {

// Where a run's pictures go: one picture and its report, or a folder of screens.
struct DrawingOutputs {
  std::filesystem::path pictureFile;  // one screen's picture; empty: none asked
  std::filesystem::path reportFile;   // its report; empty: none
  std::filesystem::path folder;       // every screen's, in SLUG-APPEARANCE/; empty: one screen
  std::string_view pictureName;       // in a folder: NAME.png and NAME.json ("banner")
};

// One screen of a run.
struct DrawingScreen {
  std::optional<UIDeviceScreen> device;  // none: the program's screen without --device
  UIAppearance appearance;
  std::filesystem::path pictureFile;  // empty: none asked
  std::filesystem::path reportFile;   // empty: none
  std::filesystem::path folder;       // the screen's own, made before it is drawn; empty: none
  bool first = true;                  // the run's first screen

  // "light" or "dark", as the records name it.
  [[nodiscard]] std::string_view appearanceName() const {
    return appearance.dark ? "dark" : "light";
  }
  // Before a message about this screen: "iphone-15-dark: " in a folder, else nothing.
  [[nodiscard]] std::string messagePrefix() const;
};

// The screens `options` name, in order (device by device, each in every appearance; a
// screen named twice once). Without a folder, the one screen the options name however it
// was spelt ("dark,dark" is dark). The options must have passed their parse checks.
[[nodiscard]] std::vector<DrawingScreen> drawingScreens(const DrawingOptions& options,
                                                        const DrawingOutputs& outputs);

// Draws each screen with `draw`, which gives its exit status and has reported its failure;
// the run's exit status as above. `statuses`, when given, gets each screen's status in
// order (absent for the screens a broken bundle left undrawn).
int drawEachScreen(std::span<const DrawingScreen> screens,
                   const std::function<int(const DrawingScreen&)>& draw,
                   std::vector<std::optional<int>>* statuses = nullptr);

}  // namespace platform
