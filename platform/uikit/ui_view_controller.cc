#include "platform/uikit/ui_view_controller.h"

#include <algorithm>

#include "platform/foundation/check.h"
#include "platform/uikit/storyboard/storyboard_reader.h"

namespace platform {

std::shared_ptr<UIViewController> UIViewController::initWithNibName(
    std::optional<std::string> nibName, std::shared_ptr<NSBundle> bundle) {
  nibName_ = std::move(nibName);
  nibBundle_ = std::move(bundle);
  interfaceFile_.reset();
  return selfAs<UIViewController>();
}

std::shared_ptr<UIViewController> UIViewController::initWithCoder(NSCoder& coder) {
  if (!coder.interfaceFile()) return nullptr;
  interfaceFile_ = coder.interfaceFile();
  nibBundle_ = coder.bundle();
  return selfAs<UIViewController>();
}

std::shared_ptr<UIView> UIViewController::view() {
  loadViewIfNeeded();
  return view_;
}

void UIViewController::loadViewIfNeeded() {
  if (!view_) loadView();
  // A subclass's loadView that sets no view still leaves the controller with one.
  if (!view_) view_ = std::make_shared<UIView>();
}

bool UIViewController::setValueForOutlet(std::string_view, const std::shared_ptr<UIView>&) {
  return false;
}

void UIViewController::loadView() {
  if (interfaceFile_) {
    // Held, not borrowed: a setter may re-initialise the controller.
    std::shared_ptr<const UIInterfaceFile> file = interfaceFile_;
    loadInterfaceFile(*file);
    return;
  }
  if (nibName_) {
    std::shared_ptr<NSBundle> bundle = nibBundle_ ? nibBundle_ : NSBundle::mainBundle();
    if (!bundle) {
      fatalConfigurationFault("cannot load the interface file \"" + *nibName_ +
                              "\": there is no bundle to load it from");
    }
    auto path = bundle->pathForResource(*nibName_, "storyboard");
    if (!path) {
      fatalConfigurationFault("cannot load the interface file \"" + *nibName_ + "\" from " +
                              bundle->bundlePath().string() + ": there is no " + *nibName_ +
                              ".storyboard");
    }
    std::shared_ptr<NSError> error;
    auto file = readStoryboard(*path, &error);
    if (!file)
      fatalConfigurationFault("cannot load the interface file: " + error->localizedDescription());
    loadInterfaceFile(*file);
    return;
  }
  view_ = std::make_shared<UIView>();
}

void UIViewController::loadInterfaceFile(const UIInterfaceFile& file) {
  std::span<const UIOutlet> offered = outlets();
  std::shared_ptr<NSError> error;
  // UIKit raises for an outlet the class lacks and the process ends; so does this.
  if (!checkInterfaceFileOutlets(file, offered, file.viewController.value_or("the view controller"),
                                 &error)) {
    fatalConfigurationFault(error->localizedDescription());
  }
  UIInterfaceInstance instance = instantiateInterfaceFile(file);
  view_ = instance.view;
  connections_.clear();
  // In the document's order, each through the class's own setter, as the nib loader
  // connects them.
  for (const UIInterfaceConnection& connection : instance.connections) {
    if (!setValueForOutlet(connection.outlet, connection.view)) {
      fatalConfigurationFault(file.name + ": the outlet \"" + connection.outlet +
                              "\" does not take a " + std::string(connection.view->className()));
    }
    connections_.push_back({connection.outlet, connection.view});
  }
}

}  // namespace platform
