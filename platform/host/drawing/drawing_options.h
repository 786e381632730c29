// File: platform/host/drawing/drawing_options.h
//
// The options of the device that the two drawing programs (the content program and
// NotificationBanner) draw for, declared once for both: --device (an iPhone of
// platform/render's table, by name or slug, or `all` or a comma list of them),
// --appearance (light, dark, `all` or a comma list; platform/host/drawing/screen_list.h) and
// --contrast normal|high, each checked against its accepted values; and the device table
// that --list-devices prints.
//
// Thread contract: main thread, while the command line is parsed.
//
// Example:
//   platform::DrawingOptions drawing;
//   platform::DrawingOptionHandles added =
//       platform::addDrawingOptions(app, drawing, "Draw on this iPhone's screen", "--output-dir");
//   outputDir->needs(added.device);

#pragma once

#include <CLI/App.hpp>
#include <string>
#include <string_view>


namespace platform {

struct DrawingOptions {
  std::string device;                // --device: as screen_list.h reads it; empty: none
  std::string appearance = "light";  // --appearance: as screen_list.h reads it
  std::string contrast = "normal";   // --contrast: "normal" or "high"

  [[nodiscard]] bool highContrast() const { return contrast == "high"; }
};

// The options as added, for the program to tie others to them (needs, excludes).
struct DrawingOptionHandles {
  CLI::Option* device = nullptr;
  CLI::Option* appearance = nullptr;
  CLI::Option* contrast = nullptr;
};

// Adds --device, --appearance and --contrast, read into `options`. `deviceHelp` says what
// the program does with the device (the accepted names are added to it); `listsWith` is
// the option that takes several screens ("--output-dir").
DrawingOptionHandles addDrawingOptions(CLI::App& app, DrawingOptions& options,
                                       std::string_view deviceHelp, std::string_view listsWith);

// The table of iPhones as one JSON array: [{"name", "slug", "width", "height", "scale",
// "safeArea": {"top", "left", "bottom", "right"}, "contentExtensionWidth"}], its numbers
// written plainly (375, 2, 47.33), for tools that show every device.
[[nodiscard]] std::string deviceTableJSON();

}  // namespace platform
