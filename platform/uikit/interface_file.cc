#include "platform/uikit/interface_file.h"

#include <algorithm>
#include <map>

#include "platform/foundation/file_fault.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_font.h"
#include "platform/uikit/ui_image.h"
#include "platform/uikit/ui_image_view.h"
#include "platform/uikit/ui_label.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

const UIInterfaceView* findView(const UIInterfaceView& view, std::string_view id) {
  if (view.id == id) return &view;
  for (const UIInterfaceView& subview : view.subviews) {
    if (const UIInterfaceView* found = findView(subview, id)) return found;
  }
  return nullptr;
}

bool viewClassFits(std::string_view viewClass, std::string_view outletClass) {
  return outletClass == "UIView" || viewClass == outletClass;
}

std::string outletNames(std::span<const UIOutlet> outlets) {
  if (outlets.empty()) return "it has no outlets";
  std::string names = "its outlets are ";
  for (std::size_t i = 0; i < outlets.size(); ++i) {
    if (i != 0) names += i + 1 == outlets.size() ? " and " : ", ";
    names += outlets[i].name;
  }
  return names;
}

std::shared_ptr<UIFont> makeFont(const UIInterfaceFont& font) {
  switch (font.kind) {
    case UIInterfaceFont::Kind::kNamed:
      // A face the device lacks falls back to the system font at the size given, as
      // UIKit does for a storyboard's font.
      if (auto named = UIFont::fontWithName(font.name, font.pointSize)) return named;
      return UIFont::systemFontOfSize(font.pointSize);
    case UIInterfaceFont::Kind::kBoldSystem:
      return UIFont::boldSystemFontOfSize(font.pointSize);
    case UIInterfaceFont::Kind::kItalicSystem:
      return UIFont::italicSystemFontOfSize(font.pointSize);
    case UIInterfaceFont::Kind::kSystem:
      break;
  }
  return UIFont::systemFontOfSize(font.pointSize, UIFontWeightNamed(font.weight));
}

struct Maker {
  std::vector<std::string> notes;
  std::map<std::string, std::shared_ptr<UIView>, std::less<>> views;  // by id
  std::map<std::string, std::pair<std::string, NSLayoutItemGuide>, std::less<>> guides;

  std::shared_ptr<UIColor> color(const UIInterfaceColor& description, const std::string& where) {
    std::shared_ptr<UIColor> made = resolveInterfaceColor(description);
    if (!made) {
      notes.push_back(where + ": the colour \"" + description.name +
                      "\" is neither in the asset catalogue nor in the storyboard's "
                      "<resources>; the view has none");
    }
    return made;
  }

  std::shared_ptr<UIView> makeView(const UIInterfaceView& description, const CGRect& superBounds,
                                   const std::string& fileName) {
    const CGRect frame = description.frame.value_or(superBounds);
    const std::string where = fileName + ":" + std::to_string(description.line);
    std::shared_ptr<UIView> view;
    if (description.className == "UILabel") {
      auto label = std::make_shared<UILabel>(frame);
      if (description.text) label->setText(*description.text);
      if (description.textColor) {
        // A colour that resolves to nothing leaves the label's default.
        if (auto made = color(*description.textColor, where)) label->setTextColor(std::move(made));
      }
      if (description.font) label->setFont(makeFont(*description.font));
      if (description.numberOfLines) label->setNumberOfLines(*description.numberOfLines);
      if (description.lineBreakMode) label->setLineBreakMode(*description.lineBreakMode);
      if (description.textAlignment) label->setTextAlignment(*description.textAlignment);
      if (description.adjustsFontSizeToFit) {
        label->setAdjustsFontSizeToFitWidth(*description.adjustsFontSizeToFit);
      }
      view = label;
    } else if (description.className == "UIImageView") {
      auto imageView = std::make_shared<UIImageView>(frame);
      if (description.image) imageView->setImage(UIImage::imageNamed(*description.image));
      view = imageView;
    } else {
      view = std::make_shared<UIView>(frame);
    }
    if (description.backgroundColor) {
      view->setBackgroundColor(color(*description.backgroundColor, where));
    }
    if (description.tintColor) {
      // A tint that resolves to nothing leaves the view taking its superview's.
      if (auto made = color(*description.tintColor, where)) view->setTintColor(std::move(made));
    }
    view->setHidden(description.hidden);
    if (description.contentMode) view->setContentMode(*description.contentMode);
    view->setAlpha(description.alpha);
    view->setClipsToBounds(description.clipsSubviews);
    view->setUserInteractionEnabled(description.userInteractionEnabled);
    view->setOpaque(description.opaque);
    view->setTranslatesAutoresizingMaskIntoConstraints(
        description.translatesAutoresizingMaskIntoConstraints);
    view->setAutoresizingMask(description.autoresizingMask);
    if (description.layoutMargins) view->setLayoutMargins(*description.layoutMargins);
    view->setContentHuggingPriority(
        description.horizontalHuggingPriority.value_or(view->contentHuggingPriorityHorizontal()),
        description.verticalHuggingPriority.value_or(view->contentHuggingPriorityVertical()));
    view->setCompressionResistancePriority(
        description.horizontalCompressionResistancePriority.value_or(
            view->compressionResistancePriorityHorizontal()),
        description.verticalCompressionResistancePriority.value_or(
            view->compressionResistancePriorityVertical()));
    views.emplace(description.id, view);
    for (const UIInterfaceLayoutGuide& guide : description.layoutGuides) {
      guides.emplace(guide.id, std::make_pair(description.id, guide.guide));
    }
    for (const UIInterfaceView& subview : description.subviews) {
      view->addSubview(makeView(subview, view->bounds(), fileName));
    }
    return view;
  }

  std::optional<NSLayoutItem> item(std::string_view id) {
    if (auto view = views.find(id); view != views.end()) {
      return NSLayoutItem{view->second, NSLayoutItemGuide::kNone};
    }
    if (auto guide = guides.find(id); guide != guides.end()) {
      if (auto owner = views.find(guide->second.first); owner != views.end()) {
        return NSLayoutItem{owner->second, guide->second.second};
      }
    }
    return std::nullopt;
  }

  // The constraints go on after every view is made, since they name views anywhere in
  // the tree.
  void addConstraints(const UIInterfaceView& description) {
    auto holder = views.find(description.id);
    for (const UIInterfaceConstraint& stated : description.constraints) {
      NSLayoutConstraint constraint;
      std::optional<NSLayoutItem> first =
          stated.firstItem.empty() ? NSLayoutItem{holder->second, NSLayoutItemGuide::kNone}
                                   : item(stated.firstItem);
      if (!first) continue;  // the reader refuses such files
      constraint.firstItem = *first;
      constraint.firstAttribute = stated.firstAttribute;
      constraint.relation = stated.relation;
      if (!stated.secondItem.empty()) {
        constraint.secondItem = item(stated.secondItem);
        if (!constraint.secondItem) continue;
        constraint.secondAttribute = stated.secondAttribute;
      }
      constraint.multiplier = stated.multiplier;
      constraint.constant = stated.constant;
      constraint.priority = stated.priority;
      constraint.identifier = stated.identifier;
      constraint.active = stated.active;
      holder->second->addConstraint(std::move(constraint));
    }
    for (const UIInterfaceView& subview : description.subviews) addConstraints(subview);
  }
};

}  // namespace

std::shared_ptr<UIColor> resolveInterfaceColor(const UIInterfaceColor& color) {
  std::optional<AssetColor> value;
  std::optional<std::string> name;
  switch (color.kind) {
    case UIInterfaceColor::Kind::kComponents:
      value = color.value;
      break;
    case UIInterfaceColor::Kind::kSystem:
      // UIKit's own value for the appearance; the document's copy is what Interface
      // Builder saw, for one appearance only.
      value = systemColorNamed(color.name, currentAppearance());
      if (!value) value = color.value;
      break;
    case UIInterfaceColor::Kind::kNamed:
      if (auto named = UIColor::colorNamed(color.name)) return named;
      value = color.value;
      name = color.name;
      break;
  }
  if (!value) return nullptr;
  return std::make_shared<UIColor>(std::move(name), value->colorSpace, value->rgba);
}

bool checkInterfaceFileOutlets(const UIInterfaceFile& file, std::span<const UIOutlet> outlets,
                               std::string_view className, std::shared_ptr<NSError>* error) {
  std::map<std::string_view, long> connected;  // property -> line
  for (const UIInterfaceOutlet& outlet : file.outlets) {
    std::string problem;
    auto offered = std::find_if(outlets.begin(), outlets.end(),
                                [&](const UIOutlet& o) { return o.name == outlet.property; });
    const UIInterfaceView* view = findView(file.view, outlet.destination);
    if (offered == outlets.end()) {
      problem = "expected an outlet property of " + std::string(className) + "; " +
                outletNames(outlets);
    } else if (view == nullptr) {
      problem = "expected the id of a view of the scene as the destination";
    } else if (!viewClassFits(view->className, offered->viewClass)) {
      problem = "expected a " + std::string(offered->viewClass) + ", as the outlet holds, not the " +
                view->className + " of line " + std::to_string(view->line);
    } else if (auto [it, fresh] = connected.emplace(outlet.property, outlet.line); !fresh) {
      problem = "expected each outlet connected once; line " + std::to_string(it->second) +
                " connects it already";
    }
    if (!problem.empty()) {
      FileFault fault = FileFault::unexpected(
          file.name,
          "<outlet property=\"" + outlet.property + "\" destination=\"" + outlet.destination + "\">",
          {});
      fault.line = static_cast<std::size_t>(std::max(outlet.line, 0L));
      fault.what = std::move(problem);
      setError(error, NSErrorWithFileFault(fault));
      return false;
    }
  }
  return true;
}

UIInterfaceInstance instantiateInterfaceFile(const UIInterfaceFile& file) {
  Maker maker;
  UIInterfaceInstance instance;
  instance.view = maker.makeView(file.view, CGRectZero, file.name);
  for (const UIInterfaceLayoutGuide& guide : file.controllerLayoutGuides) {
    maker.guides.emplace(guide.id, std::make_pair(file.view.id, guide.guide));
  }
  maker.addConstraints(file.view);
  for (const UIInterfaceOutlet& outlet : file.outlets) {
    auto view = maker.views.find(outlet.destination);
    if (view != maker.views.end()) instance.connections.push_back({outlet.property, view->second});
  }
  instance.notes = std::move(maker.notes);
  return instance;
}

}  // namespace platform
