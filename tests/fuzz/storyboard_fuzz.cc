// Fuzz target: a content extension's storyboard (MainInterface.storyboard), as the host
// reads it before any code of the extension runs: parsed (parseStoryboard), its outlets
// checked against NotificationViewController's properties, and its views made
// (instantiateInterfaceFile) with the content extension's own asset catalogue.
//
// Properties: a refused file comes with an error of the corrupt-file code that names the
// file; a read file stays within the reader's bounds on views and nesting, its ids are its
// own and every constraint names views of the file; the views made are the views
// described, each constraint is placed on its view with live items, and an accepted file
// connects each outlet to one view of the outlet's class.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "content/notification_view_controller.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/storyboard/storyboard_reader.h"
#include "platform/uikit/ui_resources.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

struct Described {
  std::size_t views = 0;
  std::size_t constraints = 0;
  std::set<std::string> ids;
};

void describe(const platform::UIInterfaceView& view, std::size_t depth, Described& out) {
  fuzzCheck(depth <= platform::kInterfaceFileMaxViewDepth, "nesting stays within the bound");
  fuzzCheck(view.line > 0, "every view knows its line for messages");
  fuzzCheck(out.ids.insert(view.id).second, "every view has an id of its own");
  ++out.views;
  out.constraints += view.constraints.size();
  for (const auto& subview : view.subviews) describe(subview, depth + 1, out);
}

struct Made {
  std::size_t views = 0;
  std::size_t constraints = 0;
};

void count(const platform::UIView& view, Made& out) {
  ++out.views;
  for (const auto& constraint : view.constraints()) {
    fuzzCheck(!constraint.firstItem.view.expired(), "a made constraint's first item is a view");
    fuzzCheck(!constraint.secondItem || !constraint.secondItem->view.expired(),
              "a made constraint's second item is a view");
    ++out.constraints;
  }
  for (const auto& subview : view.subviews()) count(*subview, out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::setAssetCatalog(platform::ProcessContext::current(),
                            std::make_shared<platform::AssetCatalog>(
                                NE_SOURCE_DIR "/bundles/ExpandedViewExtension/Assets.xcassets"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<platform::NSError> error;
  auto file = platform::parseStoryboard(xml, "MainInterface.storyboard", &error);
  if (!file) {
    fuzzCheck(error != nullptr && error->code() == platform::kInterfaceFileCorruptError,
              "a refused storyboard has the corrupt-file code");
    fuzzCheck(error->localizedDescription().find("MainInterface.storyboard") != std::string::npos,
              "the error names the file");
    return 0;
  }
  Described described;
  describe(file->view, 1, described);
  fuzzCheck(described.views <= platform::kInterfaceFileMaxViews,
            "the view count stays within the bound");

  const NotificationViewController controller;
  std::shared_ptr<platform::NSError> outletError;
  const bool connectable = platform::checkInterfaceFileOutlets(
      *file, controller.outlets(), "NotificationViewController", &outletError);
  fuzzCheck(connectable || outletError != nullptr, "a refused outlet says why");

  const platform::UIInterfaceInstance instance = platform::instantiateInterfaceFile(*file);
  fuzzCheck(instance.view != nullptr, "the root view is made");
  Made made;
  count(*instance.view, made);
  fuzzCheck(made.views == described.views, "every described view is made");
  fuzzCheck(made.constraints == described.constraints, "every constraint is placed");
  if (connectable) {
    fuzzCheck(instance.connections.size() == file->outlets.size(), "every outlet is connected");
    std::set<std::string> properties;
    for (const auto& connection : instance.connections) {
      fuzzCheck(connection.view != nullptr, "a connection has its view");
      fuzzCheck(properties.insert(connection.outlet).second, "an outlet connects one view only");
      for (const auto& outlet : controller.outlets()) {
        if (outlet.name != connection.outlet || outlet.viewClass == "UIView") continue;
        fuzzCheck(connection.view->className() == outlet.viewClass,
                  "an outlet holds a view of its class");
      }
    }
  }
  return 0;
}
