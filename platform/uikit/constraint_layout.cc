// File: platform/uikit/constraint_layout.cc

#include "platform/uikit/constraint_layout.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace platform {
namespace {

enum Axis { kHorizontal = 0, kVertical = 1 };
enum class Kind { kStart, kEnd, kCenter, kSize };

// What is known of one view along one axis, in the root's coordinates. Any two of the four
// values give the other two.
struct Extent {
  std::optional<double> start, end, center, size;

  bool complete() const { return start && end && center && size; }
  bool any() const { return start || end || center || size; }
  std::optional<double> get(Kind kind) const {
    switch (kind) {
      case Kind::kStart: return start;
      case Kind::kEnd: return end;
      case Kind::kCenter: return center;
      case Kind::kSize: return size;
    }
    return std::nullopt;
  }
  // Sets a value that is still open (a known one stays: the first rule wins) and derives
  // what it can. True when something new is known.
  bool set(Kind kind, double value) {
    if (!std::isfinite(value) || get(kind)) return false;
    switch (kind) {
      case Kind::kStart: start = value; break;
      case Kind::kEnd: end = value; break;
      case Kind::kCenter: center = value; break;
      case Kind::kSize: size = value; break;
    }
    derive();
    return true;
  }
  void derive() {
    if (start && size) { end = *start + *size; center = *start + *size / 2.0; }
    else if (start && end) { size = *end - *start; center = (*start + *end) / 2.0; }
    else if (start && center) { size = 2.0 * (*center - *start); end = *start + *size; }
    else if (end && size) { start = *end - *size; center = *end - *size / 2.0; }
    else if (end && center) { size = 2.0 * (*end - *center); start = *end - *size; }
    else if (center && size) { start = *center - *size / 2.0; end = *center + *size / 2.0; }
  }
};

struct Node {
  UIView* view;
  int parent;  // -1 for the root
  CGRect stored;
  bool byConstraints;  // else the autoresizing mask keeps it (the root: the caller)
  std::array<Extent, 2> extent;
  bool complete() const { return extent[0].complete() && extent[1].complete(); }
};

// One side of a rule: the value of `kind` of node `node` plus `offset`.
struct Term {
  int node;
  Axis axis;
  Kind kind;
  double offset;
};

struct Rule {
  Term first;
  std::optional<Term> second;  // absent: first = constant
  double multiplier;
  double constant;
};

std::optional<Axis> axisOf(NSLayoutAttribute attribute) {
  switch (attribute) {
    case NSLayoutAttributeLeft: case NSLayoutAttributeRight: case NSLayoutAttributeLeading:
    case NSLayoutAttributeTrailing: case NSLayoutAttributeWidth: case NSLayoutAttributeCenterX:
    case NSLayoutAttributeLeftMargin: case NSLayoutAttributeRightMargin:
    case NSLayoutAttributeLeadingMargin: case NSLayoutAttributeTrailingMargin:
    case NSLayoutAttributeCenterXWithinMargins:
      return kHorizontal;
    case NSLayoutAttributeTop: case NSLayoutAttributeBottom: case NSLayoutAttributeHeight:
    case NSLayoutAttributeCenterY: case NSLayoutAttributeTopMargin:
    case NSLayoutAttributeBottomMargin: case NSLayoutAttributeCenterYWithinMargins:
      return kVertical;
    default:
      return std::nullopt;
  }
}

bool isSize(NSLayoutAttribute attribute) {
  return attribute == NSLayoutAttributeWidth || attribute == NSLayoutAttributeHeight;
}

bool isMarginAttribute(NSLayoutAttribute attribute) {
  return attribute >= NSLayoutAttributeLeftMargin &&
         attribute <= NSLayoutAttributeCenterYWithinMargins;
}

// The term for `attribute` of `item`, or absent for a form this layout does not follow.
std::optional<Term> termFor(const NSLayoutItem& item, NSLayoutAttribute attribute,
                            const std::map<const UIView*, int>& index) {
  const std::shared_ptr<UIView> view = item.view.lock();
  if (!view) return std::nullopt;
  const auto found = index.find(view.get());
  if (found == index.end()) return std::nullopt;
  const std::optional<Axis> axis = axisOf(attribute);
  if (!axis) return std::nullopt;
  // The insets that the item's rectangle has within the view's frame.
  double before = 0.0;
  double after = 0.0;
  const UIEdgeInsets& margins = view->layoutMargins();
  switch (item.guide) {
    case NSLayoutItemGuide::kNone:
      if (isMarginAttribute(attribute)) {
        before = *axis == kHorizontal ? margins.left : margins.top;
        after = *axis == kHorizontal ? margins.right : margins.bottom;
      }
      break;
    case NSLayoutItemGuide::kLayoutMargins:
      if (isMarginAttribute(attribute)) return std::nullopt;
      before = *axis == kHorizontal ? margins.left : margins.top;
      after = *axis == kHorizontal ? margins.right : margins.bottom;
      break;
    case NSLayoutItemGuide::kSafeArea:  // the bounds: see the header
      if (isMarginAttribute(attribute)) return std::nullopt;
      break;
    case NSLayoutItemGuide::kTopLayoutGuide:
    case NSLayoutItemGuide::kBottomLayoutGuide:
      return std::nullopt;
  }
  Term term{found->second, *axis, Kind::kStart, before};
  switch (attribute) {
    case NSLayoutAttributeLeft: case NSLayoutAttributeLeading: case NSLayoutAttributeTop:
    case NSLayoutAttributeLeftMargin: case NSLayoutAttributeLeadingMargin:
    case NSLayoutAttributeTopMargin:
      break;
    case NSLayoutAttributeRight: case NSLayoutAttributeTrailing: case NSLayoutAttributeBottom:
    case NSLayoutAttributeRightMargin: case NSLayoutAttributeTrailingMargin:
    case NSLayoutAttributeBottomMargin:
      term.kind = Kind::kEnd;
      term.offset = -after;
      break;
    case NSLayoutAttributeCenterX: case NSLayoutAttributeCenterY:
    case NSLayoutAttributeCenterXWithinMargins: case NSLayoutAttributeCenterYWithinMargins:
      term.kind = Kind::kCenter;
      term.offset = (before - after) / 2.0;
      break;
    case NSLayoutAttributeWidth: case NSLayoutAttributeHeight:
      term.kind = Kind::kSize;
      term.offset = -(before + after);
      break;
    default:
      return std::nullopt;
  }
  return term;
}

// The rule a constraint states, or absent when it is not one of the forms followed.
std::optional<Rule> ruleFor(const NSLayoutConstraint& constraint,
                            const std::vector<Node>& nodes,
                            const std::map<const UIView*, int>& index) {
  if (constraint.relation != NSLayoutRelationEqual ||
      constraint.priority < UILayoutPriorityRequired) {
    return std::nullopt;
  }
  const std::optional<Term> first = termFor(constraint.firstItem, constraint.firstAttribute, index);
  if (!first) return std::nullopt;
  Rule rule{*first, std::nullopt, constraint.multiplier, constraint.constant};
  if (!constraint.secondItem || constraint.secondAttribute == NSLayoutAttributeNotAnAttribute) {
    // A constant rule: a fixed width or height only.
    if (!isSize(constraint.firstAttribute) || constraint.secondItem) return std::nullopt;
    return rule;
  }
  const std::optional<Term> second =
      termFor(*constraint.secondItem, constraint.secondAttribute, index);
  if (!second) return std::nullopt;
  rule.second = second;
  const bool sizes = isSize(constraint.firstAttribute) && isSize(constraint.secondAttribute);
  if (first->node == second->node) {
    // A view with itself: its aspect ratio only.
    if (!sizes || first->axis == second->axis) return std::nullopt;
    return rule;
  }
  if (first->axis != second->axis) return std::nullopt;
  if (isSize(constraint.firstAttribute) != isSize(constraint.secondAttribute)) return std::nullopt;
  // An edge or centre relates to another's one for one.
  if (!sizes && constraint.multiplier != 1.0) return std::nullopt;
  const Node& a = nodes[static_cast<std::size_t>(first->node)];
  const Node& b = nodes[static_cast<std::size_t>(second->node)];
  const bool parentAndChild = a.parent == second->node || b.parent == first->node;
  const bool siblings = a.parent == b.parent && a.parent >= 0;
  if (!parentAndChild && !siblings) return std::nullopt;
  return rule;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string describe(const NSLayoutConstraint& constraint, const UILayoutViewName& nameOf) {
  const auto itemName = [&](const NSLayoutItem& item) {
    const std::shared_ptr<UIView> view = item.view.lock();
    std::string name = view ? nameOf(*view) : std::string("(gone)");
    switch (item.guide) {
      case NSLayoutItemGuide::kNone: break;
      case NSLayoutItemGuide::kSafeArea: name += ".safeArea"; break;
      case NSLayoutItemGuide::kLayoutMargins: name += ".layoutMargins"; break;
      case NSLayoutItemGuide::kTopLayoutGuide: name += ".topLayoutGuide"; break;
      case NSLayoutItemGuide::kBottomLayoutGuide: name += ".bottomLayoutGuide"; break;
    }
    return name;
  };
  std::string text = itemName(constraint.firstItem) + "." +
                     std::string(NSLayoutAttributeName(constraint.firstAttribute));
  text += constraint.relation == NSLayoutRelationEqual             ? " == "
          : constraint.relation == NSLayoutRelationLessThanOrEqual ? " <= "
                                                                   : " >= ";
  bool anything = false;
  if (constraint.secondItem && constraint.secondAttribute != NSLayoutAttributeNotAnAttribute) {
    if (constraint.multiplier != 1.0) text += number(constraint.multiplier) + " * ";
    text += itemName(*constraint.secondItem) + "." +
            std::string(NSLayoutAttributeName(constraint.secondAttribute));
    anything = true;
  }
  if (!anything) {
    text += number(constraint.constant);
  } else if (constraint.constant != 0.0) {
    text += (constraint.constant < 0.0 ? " - " : " + ") + number(std::fabs(constraint.constant));
  }
  if (constraint.priority < UILayoutPriorityRequired) {
    text += " @" + number(static_cast<double>(constraint.priority));
  }
  if (!constraint.identifier.empty()) text += " (identifier \"" + constraint.identifier + "\")";
  return text;
}

void collect(UIView& view, int parent, std::vector<Node>& nodes,
             std::map<const UIView*, int>& index) {
  const int self = static_cast<int>(nodes.size());
  nodes.push_back(Node{&view, parent, view.frame(),
                       parent >= 0 && !view.translatesAutoresizingMaskIntoConstraints(), {}});
  index[&view] = self;
  for (const std::shared_ptr<UIView>& subview : view.subviews()) {
    collect(*subview, self, nodes, index);
  }
}

// The autoresizing mask's share of the superview's change of size along one axis.
void autoresize(Node& node, const Node& parent, Axis axis) {
  const bool h = axis == kHorizontal;
  const unsigned long mask = node.view->autoresizingMask();
  const double parentStored = h ? parent.stored.size.width : parent.stored.size.height;
  const double delta = *parent.extent[axis].size - parentStored;
  const double origin = h ? node.stored.origin.x : node.stored.origin.y;
  const double size = h ? node.stored.size.width : node.stored.size.height;
  const double trailing = parentStored - origin - size;
  const bool flexible[3] = {
      (mask & (h ? UIViewAutoresizingFlexibleLeftMargin : UIViewAutoresizingFlexibleTopMargin)) != 0,
      (mask & (h ? UIViewAutoresizingFlexibleWidth : UIViewAutoresizingFlexibleHeight)) != 0,
      (mask & (h ? UIViewAutoresizingFlexibleRightMargin : UIViewAutoresizingFlexibleBottomMargin)) != 0};
  const double lengths[3] = {origin, size, trailing};
  double total = 0.0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (flexible[i]) {
      total += std::max(0.0, lengths[i]);
      ++count;
    }
  }
  double share[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    if (!flexible[i]) continue;
    share[i] = total > 0.0 ? delta * std::max(0.0, lengths[i]) / total : delta / count;
  }
  Extent& extent = node.extent[axis];
  extent.set(Kind::kStart, *parent.extent[axis].start + origin + share[0]);
  extent.set(Kind::kSize, size + share[1]);
}

// One step of a rule: the open side from the known one. True when something new is known.
bool apply(const Rule& rule, std::vector<Node>& nodes) {
  Node& a = nodes[static_cast<std::size_t>(rule.first.node)];
  Extent& first = a.extent[rule.first.axis];
  const std::optional<double> firstValue = first.get(rule.first.kind);
  if (!rule.second) {
    return !firstValue && a.byConstraints && first.set(rule.first.kind, rule.constant - rule.first.offset);
  }
  Node& b = nodes[static_cast<std::size_t>(rule.second->node)];
  Extent& second = b.extent[rule.second->axis];
  const std::optional<double> secondValue = second.get(rule.second->kind);
  if (secondValue && !firstValue && a.byConstraints) {
    return first.set(rule.first.kind,
                     rule.multiplier * (*secondValue + rule.second->offset) + rule.constant -
                         rule.first.offset);
  }
  if (firstValue && !secondValue && b.byConstraints && rule.multiplier != 0.0) {
    return second.set(rule.second->kind,
                      (*firstValue + rule.first.offset - rule.constant) / rule.multiplier -
                          rule.second->offset);
  }
  return false;
}

}  // namespace

UILayoutReport UILayoutViewTree(UIView& root, CGRect rootFrame, const UILayoutViewName& nameOf) {
  const UILayoutViewName name =
      nameOf ? nameOf : UILayoutViewName([](const UIView& view) { return std::string(view.className()); });
  std::vector<Node> nodes;
  std::map<const UIView*, int> index;
  collect(root, -1, nodes, index);
  nodes[0].extent[kHorizontal].set(Kind::kStart, 0.0);
  nodes[0].extent[kHorizontal].set(Kind::kSize, rootFrame.size.width);
  nodes[0].extent[kVertical].set(Kind::kStart, 0.0);
  nodes[0].extent[kVertical].set(Kind::kSize, rootFrame.size.height);

  UILayoutReport report;
  std::vector<Rule> rules;
  for (const Node& node : nodes) {
    for (const NSLayoutConstraint& constraint : node.view->constraints()) {
      if (!constraint.active) continue;
      if (auto rule = ruleFor(constraint, nodes, index)) {
        rules.push_back(*rule);
      } else {
        report.notFollowed.push_back(describe(constraint, name));
      }
    }
  }

  while (true) {
    bool progress = false;
    for (Node& node : nodes) {
      if (node.parent < 0 || node.byConstraints) continue;
      const Node& parent = nodes[static_cast<std::size_t>(node.parent)];
      for (Axis axis : {kHorizontal, kVertical}) {
        if (!node.extent[axis].complete() && parent.extent[axis].complete()) {
          autoresize(node, parent, axis);
          progress = true;
        }
      }
    }
    for (const Rule& rule : rules) progress = apply(rule, nodes) || progress;
    if (progress) continue;
    // What the rules leave open keeps its stored size, then its stored place: one axis of
    // the first open view (its superview comes before it, so is placed already), then the
    // rules again.
    bool opened = false;
    for (Node& node : nodes) {
      if (node.parent < 0 || !node.byConstraints || node.complete()) continue;
      const Node& parent = nodes[static_cast<std::size_t>(node.parent)];
      for (Axis axis : {kHorizontal, kVertical}) {
        Extent& extent = node.extent[axis];
        if (extent.complete()) continue;
        const double size = axis == kHorizontal ? node.stored.size.width : node.stored.size.height;
        const double origin = axis == kHorizontal ? node.stored.origin.x : node.stored.origin.y;
        if (!extent.any() || !extent.set(Kind::kSize, size)) {
          extent.set(Kind::kStart, parent.extent[axis].start.value_or(0.0) + origin);
          extent.set(Kind::kSize, size);
        }
        opened = true;
        break;
      }
      if (opened) break;
    }
    if (!opened) break;
  }

  root.setFrame(rootFrame);
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    const Node& parent = nodes[static_cast<std::size_t>(node.parent)];
    const Extent& x = node.extent[kHorizontal];
    const Extent& y = node.extent[kVertical];
    node.view->setFrame(CGRectMake(*x.start - *parent.extent[kHorizontal].start,
                                   *y.start - *parent.extent[kVertical].start, *x.size, *y.size));
  }
  return report;
}

}  // namespace platform
