// File: platform/uikit/asset_catalog/asset_catalog.h
//
// AssetCatalog: a bundle's asset catalogue, read from Xcode's own folder format
// (`Assets.xcassets/NAME.colorset/Contents.json`, `NAME.imageset/Contents.json` beside its
// picture files), so that a bundle made in Xcode works here unchanged. UIColor::colorNamed
// and UIImage::imageNamed look names up in the process's main catalogue, which the host
// sets from the bundle (setAssetCatalog in ui_resources.h).
//
// Names are exact and case-sensitive. A name that cannot be a folder name (empty, with a
// '/' or a NUL, "." or "..", longer than 255 bytes) is absent. Each asset's Contents.json
// is read on its first lookup and the outcome kept for later lookups, so a broken asset
// is reported once. A broken asset (missing, unreadable, malformed or over-large
// Contents.json; a value of the wrong form; a picture file that is not there) is reported
// on standard error, naming the file and what is wrong, and counts as absent. The files
// are bundle contents, so they are treated as untrusted: sizes are bounded and nothing in
// them can make the reader crash.
//
// Colours are resolved for the process's appearance (platform/uikit/ui_appearance.h). The
// entry used is, among those whose `appearances` all hold for it (`luminosity` light or
// dark, `contrast` high; no list: every appearance), the one that matches the most of its
// traits (luminosity above contrast), then the one with the idiom "iphone" before
// "universal" (or none), then a "display-P3" `display-gamut` before none before "sRGB".
// A `"reference"` to a UIKit system colour ("labelColor", "systemBlueColor") gives that
// colour's value for the appearance (platform/uikit/system_colors.h). Components may be
// strings or JSON numbers: a value with a decimal point is a fraction ("0.996", 0.5), a
// "0x" value ("0xFE") or a plain integer ("254", 254) is a byte from 0 to 255. Colour
// spaces: "srgb", "display-p3", "extended-srgb", "extended-linear-srgb" with red, green,
// blue and alpha; "gray-gamma-22", "extended-gray" with white and alpha. Outside the
// extended spaces a component must lie from 0 to 1; alpha always must.
//
// Pictures: among the entries with idiom "iphone" or "universal" and a file name whose
// `appearances` all hold for the current appearance (platform/uikit/ui_appearance.h), the
// most specific one is chosen (a matching `luminosity` dark or light before none, then
// `contrast` high before none); then the scale the device draws at (2x), then 3x, then an
// entry without a scale (one picture for every scale), then 1x; then "iphone" before
// "universal". The set's `properties` give its template-rendering-intent and whether a
// vector file (PDF, SVG) keeps its vector form. The picture files are not read here,
// beyond a PNG's header: the renderer reads them (PNG, JPEG, HEIF, PDF, SVG).
//
// Thread contract: every member and function here may be called from any thread.

#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/asset_color.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {

// An imageset's template-rendering-intent: how a view draws the picture when nothing
// else says (kTemplate: its shape in the view's tint colour).
enum class ImageRenderingIntent { kAutomatic, kOriginal, kTemplate };

// One picture of an imageset: the file chosen for the device.
struct AssetImage {
  std::string name;            // The asset name, as looked up.
  std::filesystem::path file;  // The picture file inside the imageset folder.
  double scale = 1.0;          // 1, 2 or 3 pixels per point.
  // From the file's header when it is a PNG; 0 when unknown.
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  ImageRenderingIntent renderingIntent = ImageRenderingIntent::kAutomatic;
  bool preservesVectorRepresentation = false;
};

// Bounds on what one Contents.json may hold; larger files are refused.
inline constexpr std::size_t kAssetContentsMaxBytes = 1 << 20;
inline constexpr std::size_t kAssetNameMaxBytes = 255;

// Parses a colorset's Contents.json and gives its colour for `appearance` (the second form:
// for the process's appearance). On failure gives nothing and stores an error
// (NSCocoaErrorDomain) saying what is wrong and, for bad JSON, the 1-based line and column.
[[nodiscard]] std::optional<AssetColor> parseColorSetContents(std::string_view json,
                                                              UIAppearance appearance,
                                                              std::shared_ptr<NSError>* error);
[[nodiscard]] std::optional<AssetColor> parseColorSetContents(std::string_view json,
                                                              std::shared_ptr<NSError>* error);

// The file name and scale an imageset's Contents.json chooses for a device of
// `appearance`, with the set's properties.
struct ImageSetChoice {
  std::string filename;
  double scale = 1.0;
  ImageRenderingIntent renderingIntent = ImageRenderingIntent::kAutomatic;
  bool preservesVectorRepresentation = false;
  friend bool operator==(const ImageSetChoice&, const ImageSetChoice&) = default;
};
[[nodiscard]] std::optional<ImageSetChoice> parseImageSetContents(std::string_view json,
                                                                  UIAppearance appearance,
                                                                  std::shared_ptr<NSError>* error);

class AssetCatalog {
 public:
  // `root` is the Assets.xcassets folder; it need not exist (every asset is then absent).
  // The folder that holds it is the bundle: a set, a Contents.json or a picture that links
  // outside the bundle counts as absent, with a line on standard error, as the device has
  // no file outside its bundle to follow it to.
  explicit AssetCatalog(std::filesystem::path root);

  AssetCatalog(const AssetCatalog&) = delete;
  AssetCatalog& operator=(const AssetCatalog&) = delete;

  [[nodiscard]] std::optional<AssetColor> colorNamed(std::string_view name);
  // The picture for the current appearance (currentAppearance()).
  [[nodiscard]] std::optional<AssetImage> imageNamed(std::string_view name);

  const std::filesystem::path& root() const { return root_; }

 private:
  // Whether `file` of the catalogue lies in the bundle, links resolved.
  [[nodiscard]] bool inBundle(const std::filesystem::path& file) const;

  // Constant after construction.
  const std::filesystem::path root_;
  const std::filesystem::path bundle_;  // the folder that holds root_

  // State below is protected by mutex_. Absent outcomes are kept too, so that a broken
  // asset is read and reported once.
  std::mutex mutex_;
  // Colours by name and the appearance they were resolved for.
  struct ColorKey {
    std::string name;
    bool dark = false;
    bool highContrast = false;
    friend auto operator<=>(const ColorKey&, const ColorKey&) = default;
  };
  std::map<ColorKey, std::optional<AssetColor>> colors_;
  // Pictures by name and appearance, (name, dark, high contrast): a set chooses its file
  // for the appearance.
  std::map<std::tuple<std::string, bool, bool>, std::optional<AssetImage>> images_;
};

// The catalogue that colorNamed and imageNamed read: the current environment's (the
// bundle's Assets.xcassets, see ui_resources.h). Null when there is none, and then every
// asset is absent.
[[nodiscard]] std::shared_ptr<AssetCatalog> mainBundleAssetCatalog();

}  // namespace platform
