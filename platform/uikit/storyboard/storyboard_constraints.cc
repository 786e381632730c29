// File: platform/uikit/storyboard/storyboard_constraints.cc
//
// The storyboard reader's constraints and layout guides, and the check that every
// constraint's items are in the scene.

#include <set>
#include <string>

#include "platform/uikit/storyboard/storyboard_reader_internal.h"

namespace platform::storyboard {

namespace {

constexpr Named<NSLayoutRelation> kRelations[] = {
    {"lessThanOrEqual", NSLayoutRelationLessThanOrEqual},
    {"greaterThanOrEqual", NSLayoutRelationGreaterThanOrEqual},
};

constexpr Named<NSLayoutItemGuide> kViewLayoutGuides[] = {
    {"safeArea", NSLayoutItemGuide::kSafeArea},
    {"layoutMargins", NSLayoutItemGuide::kLayoutMargins},
};

}  // namespace

bool Reader::readLayoutGuide(const xmlNode* element, UIInterfaceView& view) {
  UIInterfaceLayoutGuide guide;
  auto key = required(element, "key", "safeArea or layoutMargins");
  if (!key || !readChoice(element, "key", *key, kViewLayoutGuides, guide.guide)) return false;
  if (!readId(element, guide.id)) return false;
  view.layoutGuides.push_back(std::move(guide));
  return true;
}

bool Reader::readConstraints(const xmlNode* list, UIInterfaceView& view) {
  for (const xmlNode* element = list->children; element != nullptr; element = element->next) {
    if (!isElement(element)) continue;
    if (nameOf(element) != "constraint") {
      return fail(element, "expected only <constraint> elements in <constraints>");
    }
    if (++constraintCount_ > kInterfaceFileMaxConstraints) {
      return fail(element, "expected at most " + std::to_string(kInterfaceFileMaxConstraints) +
                               " constraints in the file");
    }
    UIInterfaceConstraint constraint;
    if (!readConstraint(element, constraint)) return false;
    view.constraints.push_back(std::move(constraint));
  }
  return true;
}

bool Reader::readConstraint(const xmlNode* element, UIInterfaceConstraint& constraint) {
  constraint.line = lineOf(element);
  if (!readId(element, constraint.id)) return false;
  auto readAttribute = [&](std::string_view name, NSLayoutAttribute& out) {
    auto value = attribute(element, name);
    if (!value) return true;
    auto read = NSLayoutAttributeFromName(*value);
    if (!read) {
      return fail(element,
                  "expected a layout attribute: left, right, top, bottom, leading, trailing, "
                  "width, height, centerX, centerY, lastBaseline, firstBaseline, or one of "
                  "them with Margin (leadingMargin, ...)",
                  name);
    }
    out = *read;
    return true;
  };
  auto first = required(element, "firstAttribute", "the attribute it constrains");
  if (!first || !readAttribute("firstAttribute", constraint.firstAttribute)) return false;
  if (auto item = attribute(element, "firstItem")) {
    if (!readName(element, "firstItem", *item, constraint.firstItem)) return false;
  }
  if (auto item = attribute(element, "secondItem")) {
    if (!readName(element, "secondItem", *item, constraint.secondItem)) return false;
    if (!attribute(element, "secondAttribute")) {
      return fail(element, "expected secondAttribute with secondItem");
    }
    if (!readAttribute("secondAttribute", constraint.secondAttribute)) return false;
  } else if (attribute(element, "secondAttribute")) {
    return fail(element, "expected secondItem with secondAttribute");
  }
  if (auto relation = attribute(element, "relation")) {
    if (!readChoice(element, "relation", *relation, kRelations, constraint.relation)) return false;
  }
  if (auto multiplier = attribute(element, "multiplier")) {
    if (!readMultiplier(element, *multiplier, constraint.multiplier)) return false;
  }
  if (auto constant = attribute(element, "constant")) {
    if (!readNumber(element, "constant", *constant, -kInterfaceFileMaxCoordinate,
                    kInterfaceFileMaxCoordinate, constraint.constant)) {
      return false;
    }
  }
  if (auto priority = attribute(element, "priority")) {
    std::optional<UILayoutPriority> read;
    if (!readPriority(element, "priority", *priority, read)) return false;
    constraint.priority = *read;
  }
  if (auto identifier = attribute(element, "identifier")) {
    if (!readText(element, "identifier", identifier->substr(0, kMaxNameBytes),
                  constraint.identifier)) {
      return false;
    }
  }
  if (auto installed = attribute(element, "installed")) {
    if (!readBool(element, "installed", *installed, constraint.active)) return false;
  }
  return true;
}

bool Reader::readMultiplier(const xmlNode* element, std::string_view value, double& out) {
  constexpr double kLimit = 10000.0;
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    return readNumber(element, "multiplier", value, -kLimit, kLimit, out);
  }
  double numerator = 0.0;
  double denominator = 0.0;
  if (!readNumber(element, "multiplier", value.substr(0, colon), 0.0, kLimit, numerator) ||
      !readNumber(element, "multiplier", value.substr(colon + 1), 0.0, kLimit, denominator)) {
    return false;
  }
  if (denominator == 0.0) {
    return fail(element, "expected a ratio whose second number is not 0", "multiplier");
  }
  out = numerator / denominator;
  return true;
}

bool Reader::checkConstraintItems(const UIInterfaceFile& file) {
  std::set<std::string_view> items;
  collectItems(file.view, items);
  for (const auto& guide : file.controllerLayoutGuides) items.insert(guide.id);
  return checkItems(file.view, items);
}

void Reader::collectItems(const UIInterfaceView& view, std::set<std::string_view>& items) {
  items.insert(view.id);
  for (const auto& guide : view.layoutGuides) items.insert(guide.id);
  for (const auto& subview : view.subviews) collectItems(subview, items);
}

bool Reader::checkItems(const UIInterfaceView& view, const std::set<std::string_view>& items) {
  for (const auto& constraint : view.constraints) {
    for (const std::string* item : {&constraint.firstItem, &constraint.secondItem}) {
      if (item->empty() || items.count(*item) != 0) continue;
      error_ = NSError::errorWithDomain(
          NSCocoaErrorDomain, kInterfaceFileCorruptError,
          fileName_ + ":" + std::to_string(constraint.line) + ": <constraint id=\"" +
              shown(constraint.id) + "\"> " +
              (item == &constraint.firstItem ? "firstItem" : "secondItem") + "=\"" +
              shown(*item) + "\": expected the id of a view or layout guide of the scene");
      return false;
    }
  }
  for (const auto& subview : view.subviews) {
    if (!checkItems(subview, items)) return false;
  }
  return true;
}

}  // namespace platform::storyboard
