// File: platform/uikit/asset_catalog/asset_catalog.cc

#include "platform/uikit/asset_catalog/asset_catalog.h"


#include <algorithm>
#include <cerrno>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/file_stream.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/write_all.h"
#include "platform/uikit/asset_catalog/asset_catalog_internal.h"
#include "platform/uikit/asset_catalog/png_header.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
using namespace asset_contents;
namespace {

// Reads a whole file of at most kAssetContentsMaxBytes; without it, `problem` says why.
std::optional<std::string> readContentsFile(const std::filesystem::path& path,
                                            std::string* problem) {
  FileBytes file = readRegularFile(path, kAssetContentsMaxBytes);
  if (!file.ok()) {
    *problem = FileFault::unreadable({}, file, kAssetContentsMaxBytes).text();
    return std::nullopt;
  }
  return std::move(file.bytes);
}

// One line on standard error in one write(2), so that it cannot mix with other output:
// the file, then the problem (FileFault's words, a place first when it has one: "2:10: is
// not valid JSON (...)" joins the file as "FILE:2:10: ...", as compilers print it).
void reportBrokenAsset(const std::filesystem::path& file, std::string_view problem) {
  std::string line = "Asset catalogue: ";
  line += file.string();
  const bool placeFirst = !problem.empty() && problem.front() >= '0' && problem.front() <= '9';
  line += placeFirst ? ":" : ": ";
  line += problem;
  line += "; the asset counts as absent\n";
  writeStandardErrorLine(line);
}

// Width and height from a PNG's IHDR chunk, or zeros when the file is not a PNG.
PNGSize pngPixelSize(const std::filesystem::path& file) {
  return readPNGHeader(readFileHead(file, kPNGHeaderBytes).bytes).value_or(PNGSize{});
}

}  // namespace

// A link's target is what the outside-the-bundle check is about, so the bundle is the
// catalogue's parent as named, not where a linked catalogue folder leads.
std::filesystem::path bundleOf(const std::filesystem::path& root) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(root, ec);
  return (ec ? root : absolute).lexically_normal().parent_path();
}

constexpr std::string_view kOutsideTheBundle =
    "cannot be read: it links outside the bundle, where the device has no file";

AssetCatalog::AssetCatalog(std::filesystem::path root)
    : root_(std::move(root)), bundle_(bundleOf(root_)) {}

bool AssetCatalog::inBundle(const std::filesystem::path& file) const {
  return resolvesInside(file, bundle_);
}

std::optional<AssetColor> AssetCatalog::colorNamed(std::string_view name) {
  if (!isUsableAssetName(name)) return std::nullopt;
  const UIAppearance appearance = currentAppearance();
  ColorKey key{std::string(name), appearance.dark, appearance.highContrast};
  std::lock_guard lock(mutex_);
  if (auto known = colors_.find(key); known != colors_.end()) return known->second;

  std::optional<AssetColor> color;
  const auto folder = root_ / (key.name + ".colorset");
  if (os().fileStatus(folder).value.isDirectory()) {
    const auto contentsPath = folder / "Contents.json";
    std::string problem;
    if (!inBundle(contentsPath) && os().fileStatus(contentsPath).ok()) {
      problem = kOutsideTheBundle;
    } else if (auto text = readContentsFile(contentsPath, &problem)) {
      std::shared_ptr<NSError> error;
      color = parseColorSetContents(*text, appearance, &error);
      if (!color) problem = error->localizedDescription();
    }
    if (!color) reportBrokenAsset(contentsPath, problem);
  }
  colors_.emplace(std::move(key), color);
  return color;
}

std::optional<AssetImage> AssetCatalog::imageNamed(std::string_view name) {
  if (!isUsableAssetName(name)) return std::nullopt;
  const UIAppearance appearance = currentAppearance();
  std::tuple<std::string, bool, bool> key{std::string(name), appearance.dark,
                                          appearance.highContrast};
  std::lock_guard lock(mutex_);
  if (auto known = images_.find(key); known != images_.end()) return known->second;

  std::optional<AssetImage> image;
  const std::string& assetName = std::get<0>(key);
  const auto folder = root_ / (assetName + ".imageset");
  const SystemResult<FileStatus> set = os().fileStatus(folder);
  if (set.value.isDirectory()) {
    const auto contentsPath = folder / "Contents.json";
    std::string problem;
    std::optional<ImageSetChoice> choice;
    if (!inBundle(contentsPath) && os().fileStatus(contentsPath).ok()) {
      problem = kOutsideTheBundle;
    } else if (auto text = readContentsFile(contentsPath, &problem)) {
      std::shared_ptr<NSError> error;
      choice = parseImageSetContents(*text, appearance, &error);
      if (!choice) problem = error->localizedDescription();
    }
    if (choice) {
      const auto file = folder / choice->filename;
      if (os().fileStatus(file).value.isRegular() && !inBundle(file)) {
        problem = "expected the name of a regular file in the imageset, not " +
                  shownText(choice->filename) + ", which links outside the bundle";
      } else if (os().fileStatus(file).value.isRegular()) {
        const auto [width, height] = pngPixelSize(file);
        image = AssetImage{assetName,
                           file,
                           choice->scale,
                           width,
                           height,
                           choice->renderingIntent,
                           choice->preservesVectorRepresentation};
      } else {
        problem = "expected the name of a regular file in the imageset, not " +
                  shownText(choice->filename);
      }
    }
    if (!image) reportBrokenAsset(contentsPath, problem);
  } else if (!set.ok() && set.error != ENOENT) {
    // There is something by the set's name that cannot be looked into (a symbolic-link
    // loop, a folder without permission): broken, as a set without its picture is.
    reportBrokenAsset(folder, FileFault::unreadable({}, errnoText(set.error)).text());
  }
  images_.emplace(std::move(key), image);
  return image;
}

std::shared_ptr<AssetCatalog> mainBundleAssetCatalog() {
  return UIResourcesOf(ProcessContext::current())->assetCatalog;
}

}  // namespace platform
