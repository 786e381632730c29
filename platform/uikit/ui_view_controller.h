// File: platform/uikit/ui_view_controller.h
//
// UIViewController: the owner of a root view and its tree, made from an interface file
// or in code. As in UIKit, the initialisers only record where the views come from; the
// views are made when the view is first asked for (view(), loadView), and loading the
// interface file then connects the controller's outlets.
//
// Outlets: a subclass offers its outlet properties to interface files by listing them in
// outlets(), in the order of its declarations, with the view class each holds and whether
// it holds it strongly or weakly, and sets one by name in setValueForOutlet (the typed
// stand-in for key-value coding). Loading connects the outlets that the file's
// <connections> name, in the file's order, each through the subclass's setter, and only
// those: an outlet the file leaves unconnected is not set at all. A file that names an outlet the class does
// not offer, or a view of the wrong class for it, stops the process as UIKit's exception
// does; the host checks its interface file before any extension code runs
// (checkInterfaceFileOutlets), so a bundle it runs never gets that far.
//
// Ownership: the controller holds its root view strongly, the root its subviews. The
// record of the file's connections (outletConnections) holds the views weakly, so that the
// host can report on them without keeping any alive.
//
// Callers: the host makes the controller (alloc, then an initialiser) and asks for its
// view; subclasses override the initialisers and the outlet table. Main thread only.
//
// Example:
//   auto controller = std::dynamic_pointer_cast<platform::UIViewController>(cls.alloc());
//   controller = controller->initWithCoder(coder);
//   if (controller) auto root = controller->view();  // makes the views, sets the outlets

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_object.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/ns_coder.h"
#include "platform/uikit/ui_view.h"

namespace platform {

// One outlet that the interface file connected, as loading found it.
struct UIOutletConnection {
  std::string outlet;
  std::weak_ptr<UIView> view;  // weak: the record must not keep the view alive
};

class UIViewController : public NSObject {
 public:
  // What alloc makes: no view, nothing to make it from.
  UIViewController() = default;

  // initWithNibName:bundle: the views come from the initial view controller's root view
  // of the storyboard `nibName`.storyboard of `bundle` (or of the main bundle when
  // `bundle` is null), the stand-in for a compiled nib; with no name, the view is an
  // empty UIView. Yields this controller.
  [[nodiscard]] virtual std::shared_ptr<UIViewController> initWithNibName(
      std::optional<std::string> nibName, std::shared_ptr<NSBundle> bundle);

  // initWithCoder: the views come from the coder's interface file. Yields this controller,
  // or null when the coder holds no interface file.
  [[nodiscard]] virtual std::shared_ptr<UIViewController> initWithCoder(NSCoder& coder);

  // The root view, made (loadView) on the first ask. Loading a named interface file that
  // cannot be read is a fatal configuration fault, as on the device.
  [[nodiscard]] std::shared_ptr<UIView> view();
  [[nodiscard]] bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded();
  // Replaces the root view (null unloads it: the next ask makes it afresh).
  void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

  const std::optional<std::string>& nibName() const { return nibName_; }
  const std::shared_ptr<NSBundle>& nibBundle() const { return nibBundle_; }

  // The outlets the class offers, in declaration order; the base class offers none.
  [[nodiscard]] virtual std::span<const UIOutlet> outlets() const { return {}; }
  // Sets outlet `name` to `view` through the class's own setter. False when the class has
  // no such outlet or `view` is not of the class it holds (nothing is set then).
  [[nodiscard]] virtual bool setValueForOutlet(std::string_view name,
                                               const std::shared_ptr<UIView>& view);

  // The connections the last loading made, in the file's order.
  const std::vector<UIOutletConnection>& outletConnections() const { return connections_; }

 protected:
  // Makes the root view and connects the outlets. Called by view() when none is loaded.
  virtual void loadView();

 private:
  void loadInterfaceFile(const UIInterfaceFile& file);

  std::optional<std::string> nibName_;
  std::shared_ptr<NSBundle> nibBundle_;
  // The decoded interface file, when the controller came from a coder.
  std::shared_ptr<const UIInterfaceFile> interfaceFile_;
  // Strong: the controller owns its view tree.
  std::shared_ptr<UIView> view_;
  std::vector<UIOutletConnection> connections_;
};

}  // namespace platform
