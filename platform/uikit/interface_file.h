// File: platform/uikit/interface_file.h
//
// The interface file of a view controller (`MainInterface.json`, the stand-in for a
// storyboard): the class of the controller and its root view with the subviews, each
// with its frame, its looks and, for a view that the controller reaches, the name of the
// outlet that connects it.
//
//   {"viewController": "NotificationViewController",
//    "view": {"frame": [0, 0, 375, 300], "subviews": [
//      {"class": "UIImageView", "outlet": "backgroundImage", "frame": [0, 0, 375, 300]},
//      {"class": "UILabel", "outlet": "titleLabel", "frame": [16, 16, 343, 30],
//       "text": "Title", "textColor": "#FFFFFF"}]}}
//
// Keys of every view: "class" ("UIView", the default, "UILabel" or "UIImageView"),
// "outlet", "frame" ([x, y, width, height] in points; zero when left out),
// "backgroundColor", "hidden", "contentMode" (UIKit's name without the prefix:
// "scaleToFill", "scaleAspectFill", ...), "subviews". Labels also take "text",
// "textColor", "font" ({"name": FACE, "size": POINTS} or {"system": true, "size":
// POINTS}), "numberOfLines", "lineBreakMode" and "textAlignment" (UIKit's raw numbers);
// image views take "image" (an asset name). A colour is "#RRGGBB" or "#RRGGBBAA" in sRGB.
// A key of null counts as left out; keys this reader does not know are ignored, so that
// fields can be added. A face the device lacks falls back to the system font at the size
// given, as UIKit does for a storyboard's font.
//
// The file is bundle content, so it is read as untrusted: its size, nesting, number of
// views, text lengths and numbers are bounded, and every fault is an error that names the
// file, the place ("view > subviews[1] > frame") and what is wrong, or for bad JSON the
// 1-based line and column. Nothing in a file can make the reader crash.
//
// Callers: the host reads the file and checks its outlets against the controller's class
// before any code of the extension runs; UIViewController makes the views from it when
// its view is first asked for. Plain values and functions without shared state; making
// the views is for the main thread, like every view.
//
// Example:
//   std::shared_ptr<NSError> error;
//   auto file = readInterfaceFile(bundle / "MainInterface.json", &error);
//   if (!file) { /* error->localizedDescription() says what and where */ }

#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_view.h"

namespace platform {

// Bounds on what an interface file may hold.
inline constexpr std::size_t kInterfaceFileMaxBytes = 1 << 20;
inline constexpr std::size_t kInterfaceFileMaxViewDepth = 32;  // the root view is depth 1
inline constexpr std::size_t kInterfaceFileMaxViews = 1000;
inline constexpr std::size_t kInterfaceFileMaxTextBytes = 64 * 1024;
// Coordinates and sizes lie within this many points of 0; sizes are not negative.
inline constexpr double kInterfaceFileMaxCoordinate = 100000.0;
inline constexpr double kInterfaceFileMaxFontSize = 1000.0;
inline constexpr long kInterfaceFileMaxNumberOfLines = 100000;

// NSCocoaErrorDomain codes of the reader's errors.
inline constexpr long kInterfaceFileReadError = 260;      // cannot be read
inline constexpr long kInterfaceFileCorruptError = 3840;  // not JSON, or not the format

struct UIInterfaceFont {
  std::optional<std::string> name;  // absent for the system font
  double size = 17.0;
  friend bool operator==(const UIInterfaceFont&, const UIInterfaceFont&) = default;
};

// One view as the file describes it. Optional members are the keys the file left out.
struct UIInterfaceView {
  std::string className = "UIView";
  std::optional<std::string> outlet;
  CGRect frame;
  std::optional<std::array<double, 4>> backgroundColor;  // sRGB red, green, blue, alpha
  bool hidden = false;
  std::optional<UIViewContentMode> contentMode;
  // UILabel only.
  std::optional<std::string> text;
  std::optional<std::array<double, 4>> textColor;
  std::optional<UIInterfaceFont> font;
  std::optional<long> numberOfLines;
  std::optional<NSLineBreakMode> lineBreakMode;
  std::optional<NSTextAlignment> textAlignment;
  // UIImageView only.
  std::optional<std::string> image;
  std::vector<UIInterfaceView> subviews;
  // Where the view stands in the file, for messages: "view > subviews[2]".
  std::string where;
};

struct UIInterfaceFile {
  std::string name;                           // how messages name the file
  std::optional<std::string> viewController;  // the controller's class, if the file names it
  UIInterfaceView view;
};

// An outlet that a view controller's class offers to interface files: its name and the
// view class it holds ("UIView" takes any view).
struct UIOutlet {
  std::string_view name;
  std::string_view viewClass;
};

// Parses the text of an interface file; `name` names it in messages. Absent with an error
// of NSCocoaErrorDomain, code kInterfaceFileCorruptError, on any fault. Each outlet name
// may connect one view only.
[[nodiscard]] std::optional<UIInterfaceFile> parseInterfaceFile(std::string_view json,
                                                                std::string_view name,
                                                                std::shared_ptr<NSError>* error);

// Reads and parses `file`. Absent with an error: kInterfaceFileReadError when it cannot
// be read or is larger than kInterfaceFileMaxBytes, else as parseInterfaceFile.
[[nodiscard]] std::optional<UIInterfaceFile> readInterfaceFile(const std::filesystem::path& file,
                                                               std::shared_ptr<NSError>* error);

// Whether every outlet the file connects is one of `outlets` (the class `className`
// offers) and its view is of the class the outlet holds. False with an error of
// kInterfaceFileCorruptError naming the file, the place and the outlet otherwise.
[[nodiscard]] bool checkInterfaceFileOutlets(const UIInterfaceFile& file,
                                             std::span<const UIOutlet> outlets,
                                             std::string_view className,
                                             std::shared_ptr<NSError>* error);

// One connection of a made interface: the outlet's name and its view.
struct UIInterfaceConnection {
  std::string outlet;
  std::shared_ptr<UIView> view;
};

// The views of a made interface. `view` is the root, which owns every other view;
// `connections` hold the connected views in file order, strongly, for as long as the
// caller keeps this value (drop it once the outlets are set, or the tree's lifetime is no
// longer the root's alone).
struct UIInterfaceInstance {
  std::shared_ptr<UIView> view;
  std::vector<UIInterfaceConnection> connections;
};

// Makes the views that `file` describes. Pictures are looked up in the main bundle's
// asset catalogue and fonts among the device's faces now, so the host sets both first.
[[nodiscard]] UIInterfaceInstance instantiateInterfaceFile(const UIInterfaceFile& file);

}  // namespace platform
