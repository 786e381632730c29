// File: platform/uikit/interface_file.h
//
// A view controller's interface as its storyboard describes it (read by
// platform/uikit/storyboard/storyboard_reader.h): the initial view controller's class, its root view
// with the subviews, each with its id, frame, looks, layout guides and constraints, and
// the controller's outlets, each a property name and the id of the view it connects, in
// the document's order. Values, not views: the description is checked against the
// controller's class before any code of the extension runs, and made into views
// (instantiateInterfaceFile) when the controller's view is first asked for.
//
// Colours stay as the file states them (components, a system colour's name, a catalogue
// colour's name) until the views are made, so that they resolve for the appearance and
// the asset catalogue the host has set by then.
//
// Callers: the host and UIViewController, on the main thread. Plain values and functions
// without shared state; making the views is for the main thread, like every view.
//
// Example:
//   std::shared_ptr<NSError> error;
//   auto file = readStoryboard(bundle / "Base.lproj/MainInterface.storyboard", &error);
//   if (!file || !checkInterfaceFileOutlets(*file, controller->outlets(),
//                                           "NotificationViewController", &error)) {
//     /* error->localizedDescription() says what and where */
//   }
//   UIInterfaceInstance views = instantiateInterfaceFile(*file);

#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/cg_geometry.h"
#include "platform/uikit/ns_layout_constraint.h"
#include "platform/uikit/ns_paragraph_style.h"
#include "platform/uikit/ui_view.h"

namespace platform {

// NSCocoaErrorDomain codes of the reader's and the checker's errors, those of every reader
// of a bundle's files.
inline constexpr long kInterfaceFileReadError = NSFileReadNoSuchFileError;  // cannot be read
inline constexpr long kInterfaceFileCorruptError =
    NSFileReadCorruptFileError;  // not XML, or not a storyboard

// A colour as the file states it.
struct UIInterfaceColor {
  enum class Kind {
    kComponents,  // red green blue (or white) and alpha in a colour space
    kSystem,      // systemColor= / cocoaTouchSystemColor=: UIKit's colour of `name`
    kNamed,       // name=: the asset catalogue's colour `name`
  };
  Kind kind = Kind::kComponents;
  std::string name;  // kSystem and kNamed
  // kComponents: the colour. kSystem and kNamed: the document's own copy of it (its
  // <resources>), used when UIKit's table or the catalogue lacks the name; absent when
  // the document holds none.
  std::optional<AssetColor> value;
  // Where the <color> stands in the file, for messages; not part of what the colour is.
  long line = 0;
  friend bool operator==(const UIInterfaceColor& a, const UIInterfaceColor& b) {
    return a.kind == b.kind && a.name == b.name && a.value == b.value;
  }
};

struct UIInterfaceFont {
  enum class Kind { kSystem, kBoldSystem, kItalicSystem, kNamed };
  Kind kind = Kind::kSystem;
  std::string name;    // kNamed: the PostScript name
  std::string family;  // kNamed: the family, as the file gives it (empty when not)
  std::string weight;  // kSystem: "regular", "semibold", ... (empty: regular)
  double pointSize = 17.0;
  friend bool operator==(const UIInterfaceFont&, const UIInterfaceFont&) = default;
};

// A layout guide a view has, by the id constraints name it with.
struct UIInterfaceLayoutGuide {
  std::string id;
  NSLayoutItemGuide guide = NSLayoutItemGuide::kSafeArea;
};

// A constraint as the file states it: items by id, an empty firstItem being the view the
// constraint is placed on.
struct UIInterfaceConstraint {
  std::string id;
  std::string firstItem;  // empty: the view that holds the constraint
  NSLayoutAttribute firstAttribute = NSLayoutAttributeNotAnAttribute;
  NSLayoutRelation relation = NSLayoutRelationEqual;
  std::string secondItem;  // empty: none (a constant rule)
  NSLayoutAttribute secondAttribute = NSLayoutAttributeNotAnAttribute;
  double multiplier = 1.0;
  double constant = 0.0;
  UILayoutPriority priority = UILayoutPriorityRequired;
  std::string identifier;
  bool active = true;
  long line = 0;  // where it stands in the file
};

// One view. Optional members are what the file left out.
struct UIInterfaceView {
  std::string element;  // the file's element: "view", "label", "imageView", ...
  std::string className = "UIView";  // what is made: UIView, UILabel or UIImageView
  std::string id;
  long line = 0;  // where the element starts, for messages
  std::optional<CGRect> frame;  // absent: the superview's bounds
  std::optional<UIViewContentMode> contentMode;
  bool hidden = false;
  double alpha = 1.0;
  bool clipsSubviews = false;
  bool userInteractionEnabled = true;
  bool opaque = true;
  bool translatesAutoresizingMaskIntoConstraints = true;
  unsigned long autoresizingMask = UIViewAutoresizingNone;
  std::optional<UIEdgeInsets> layoutMargins;
  std::optional<UILayoutPriority> horizontalHuggingPriority;
  std::optional<UILayoutPriority> verticalHuggingPriority;
  std::optional<UILayoutPriority> horizontalCompressionResistancePriority;
  std::optional<UILayoutPriority> verticalCompressionResistancePriority;
  std::optional<UIInterfaceColor> backgroundColor;
  std::optional<UIInterfaceColor> tintColor;  // absent: the superview's
  // UILabel only.
  std::optional<std::string> text;
  std::optional<UIInterfaceColor> textColor;
  std::optional<UIInterfaceFont> font;
  std::optional<long> numberOfLines;
  std::optional<NSLineBreakMode> lineBreakMode;
  std::optional<NSTextAlignment> textAlignment;
  std::optional<bool> adjustsFontSizeToFit;
  // UIImageView only: an asset name.
  std::optional<std::string> image;
  std::vector<UIInterfaceLayoutGuide> layoutGuides;
  std::vector<UIInterfaceConstraint> constraints;
  std::vector<UIInterfaceView> subviews;
};

// One <outlet> of the controller's <connections>.
struct UIInterfaceOutlet {
  std::string property;
  std::string destination;  // a view's id
  long line = 0;
};

struct UIInterfaceFile {
  std::string name;                           // how messages name the file
  std::optional<std::string> viewController;  // the initial controller's customClass
  std::optional<std::string> customModule;    // and its customModule
  UIInterfaceView view;                       // its <view key="view">
  // The controller's top and bottom layout guides (files from before safe areas).
  std::vector<UIInterfaceLayoutGuide> controllerLayoutGuides;
  std::vector<UIInterfaceOutlet> outlets;  // in the document's order
  // What the reader read in a way of its own (an element it makes as a plain view, a view
  // without a frame), for the host to pass on to standard error; each names file and line.
  std::vector<std::string> notes;
};

// Whether an outlet keeps its view alive.
enum class UIOutletHolding { kWeak, kStrong };

// An outlet property that a view controller's class has: its name, the view class it
// holds ("UIView" takes any view) and how it holds it.
struct UIOutlet {
  std::string_view name;
  std::string_view viewClass;
  UIOutletHolding holding = UIOutletHolding::kWeak;
};

// Whether every outlet the file connects is a property of `className` (listed in
// `outlets`), connects a view of the file that is of the class the property holds, and is
// connected once. False with an error of kInterfaceFileCorruptError naming the file, the
// <outlet>'s line and what was expected otherwise.
[[nodiscard]] bool checkInterfaceFileOutlets(const UIInterfaceFile& file,
                                             std::span<const UIOutlet> outlets,
                                             std::string_view className,
                                             std::shared_ptr<NSError>* error);

// One connection of a made interface: the outlet's property and its view.
struct UIInterfaceConnection {
  std::string outlet;
  std::shared_ptr<UIView> view;
};

// The views of a made interface. `view` is the root, which owns every other view;
// `connections` hold the connected views in the file's order, strongly, for as long as
// the caller keeps this value (drop it once the outlets are set, or the tree's lifetime
// is no longer the root's alone).
struct UIInterfaceInstance {
  std::shared_ptr<UIView> view;
  std::vector<UIInterfaceConnection> connections;
  // What could not be resolved while making them (a catalogue colour the catalogue and
  // the document both lack), for the host to pass on.
  std::vector<std::string> notes;
};

// Makes the views that `file` describes, with their constraints. Pictures and catalogue
// colours are looked up in the main bundle's asset catalogue, system colours for the
// current appearance and fonts among the device's faces now, so the host sets all three
// first. Outlets whose destination is not a view of the file are left out (the checker
// refuses them).
[[nodiscard]] UIInterfaceInstance instantiateInterfaceFile(const UIInterfaceFile& file);

// The colour `color` stands for now, or null when it names a colour that neither UIKit,
// the catalogue nor the document has.
[[nodiscard]] std::shared_ptr<UIColor> resolveInterfaceColor(const UIInterfaceColor& color);

}  // namespace platform
