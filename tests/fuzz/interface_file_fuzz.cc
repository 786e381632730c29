// Fuzz target: a content extension's interface file (MainInterface.json), as the host
// reads it before any code of the extension runs: parsed (parseInterfaceFile), its outlets
// checked against NotificationViewController's, and its views made
// (instantiateInterfaceFile) with the content extension's own asset catalogue.
//
// Properties: a refused file comes with an error of the corrupt-file code that names the
// file; a read file stays within the reader's bounds on views and nesting; the views made
// are the views described, and an accepted file connects each outlet to one view of the
// outlet's class.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "content/notification_view_controller.h"
#include "platform/uikit/asset_catalog.h"
#include "platform/uikit/interface_file.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

// The number of views in the description, checking the bounds on the way.
std::size_t countDescribed(const platform::UIInterfaceView& view, std::size_t depth) {
  fuzzCheck(depth <= platform::kInterfaceFileMaxViewDepth, "nesting stays within the bound");
  fuzzCheck(!view.where.empty(), "every view knows its place for messages");
  std::size_t count = 1;
  for (const auto& subview : view.subviews) count += countDescribed(subview, depth + 1);
  return count;
}

std::size_t countMade(const platform::UIView& view) {
  std::size_t count = 1;
  for (const auto& subview : view.subviews()) count += countMade(*subview);
  return count;
}

void collectOutlets(const platform::UIInterfaceView& view, std::multiset<std::string>& outlets) {
  if (view.outlet) outlets.insert(*view.outlet);
  for (const auto& subview : view.subviews) collectOutlets(subview, outlets);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::setMainBundleAssetCatalog(std::make_shared<platform::AssetCatalog>(
      NE_SOURCE_DIR "/bundles/ExpandedViewExtension/Assets.xcassets"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<platform::NSError> error;
  auto file = platform::parseInterfaceFile(json, "MainInterface.json", &error);
  if (!file) {
    fuzzCheck(error != nullptr && error->code() == platform::kInterfaceFileCorruptError,
              "a refused interface file has the corrupt-file code");
    fuzzCheck(error->localizedDescription().find("MainInterface.json") != std::string::npos,
              "the error names the file");
    return 0;
  }
  const std::size_t described = countDescribed(file->view, 1);
  fuzzCheck(described <= platform::kInterfaceFileMaxViews, "the view count stays within the bound");
  std::multiset<std::string> outlets;
  collectOutlets(file->view, outlets);
  for (const auto& outlet : outlets) {
    fuzzCheck(outlets.count(outlet) == 1, "an outlet connects one view only");
  }

  const NotificationViewController controller;
  std::shared_ptr<platform::NSError> outletError;
  const bool connectable = platform::checkInterfaceFileOutlets(
      *file, controller.outlets(), "NotificationViewController", &outletError);
  fuzzCheck(connectable || outletError != nullptr, "a refused outlet says why");

  const platform::UIInterfaceInstance instance = platform::instantiateInterfaceFile(*file);
  fuzzCheck(instance.view != nullptr, "the root view is made");
  fuzzCheck(countMade(*instance.view) == described, "every described view is made");
  fuzzCheck(instance.connections.size() == outlets.size(), "every outlet is connected");
  for (const auto& connection : instance.connections) {
    fuzzCheck(connection.view != nullptr && outlets.count(connection.outlet) == 1,
              "a connection is a described outlet with its view");
  }
  return 0;
}
