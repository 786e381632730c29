// File: platform/uikit/storyboard/storyboard_views.cc
//
// The storyboard reader's views: each view element read through a table of attribute
// handlers and a table of property-element handlers.

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/uikit/storyboard/storyboard_reader_internal.h"

namespace platform::storyboard {

namespace {

constexpr Named<UIViewContentMode> kContentModes[] = {
    {"scaleToFill", UIViewContentModeScaleToFill},
    {"scaleAspectFit", UIViewContentModeScaleAspectFit},
    {"scaleAspectFill", UIViewContentModeScaleAspectFill},
    {"redraw", UIViewContentModeRedraw},
    {"center", UIViewContentModeCenter},
    {"top", UIViewContentModeTop},
    {"bottom", UIViewContentModeBottom},
    {"left", UIViewContentModeLeft},
    {"right", UIViewContentModeRight},
    {"topLeft", UIViewContentModeTopLeft},
    {"topRight", UIViewContentModeTopRight},
    {"bottomLeft", UIViewContentModeBottomLeft},
    {"bottomRight", UIViewContentModeBottomRight},
};

constexpr Named<NSLineBreakMode> kLineBreakModes[] = {
    {"wordWrap", NSLineBreakByWordWrapping},
    {"characterWrap", NSLineBreakByCharWrapping},
    {"clip", NSLineBreakByClipping},
    {"headTruncation", NSLineBreakByTruncatingHead},
    {"tailTruncation", NSLineBreakByTruncatingTail},
    {"middleTruncation", NSLineBreakByTruncatingMiddle},
};

constexpr Named<NSTextAlignment> kTextAlignments[] = {
    {"natural", NSTextAlignmentNatural}, {"left", NSTextAlignmentLeft},
    {"center", NSTextAlignmentCenter},   {"right", NSTextAlignmentRight},
    {"justified", NSTextAlignmentJustified},
};

constexpr Named<unsigned long> kAutoresizingFlags[] = {
    {"flexibleMinX", UIViewAutoresizingFlexibleLeftMargin},
    {"widthSizable", UIViewAutoresizingFlexibleWidth},
    {"flexibleMaxX", UIViewAutoresizingFlexibleRightMargin},
    {"flexibleMinY", UIViewAutoresizingFlexibleTopMargin},
    {"heightSizable", UIViewAutoresizingFlexibleHeight},
    {"flexibleMaxY", UIViewAutoresizingFlexibleBottomMargin},
};

using AttributeRead = bool (*)(Reader&, const xmlNode* element, std::string_view value,
                               UIInterfaceView& view);
using ElementRead = bool (*)(Reader&, const xmlNode* child, UIInterfaceView& view,
                             std::size_t depth);

struct AttributeHandler {
  std::string_view name;
  Applies applies;
  AttributeRead read;
};

struct ElementHandler {
  std::string_view name;
  ElementRead read;
};

// ---- the tables of handlers ------------------------------------------------------------

bool readFlag(Reader& reader, const xmlNode* element, std::string_view name,
              std::string_view value, bool& out) {
  return reader.readBool(element, name, value, out);
}

constexpr AttributeHandler kAttributeHandlers[] = {
    {"contentMode", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       UIViewContentMode mode{};
       if (!r.readChoice(e, "contentMode", v, kContentModes, mode)) return false;
       view.contentMode = mode;
       return true;
     }},
    {"hidden", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return readFlag(r, e, "hidden", v, view.hidden);
     }},
    {"alpha", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readNumber(e, "alpha", v, 0.0, 1.0, view.alpha);
     }},
    {"clipsSubviews", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return readFlag(r, e, "clipsSubviews", v, view.clipsSubviews);
     }},
    {"userInteractionEnabled", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return readFlag(r, e, "userInteractionEnabled", v, view.userInteractionEnabled);
     }},
    {"opaque", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return readFlag(r, e, "opaque", v, view.opaque);
     }},
    {"translatesAutoresizingMaskIntoConstraints", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return readFlag(r, e, "translatesAutoresizingMaskIntoConstraints", v,
                       view.translatesAutoresizingMaskIntoConstraints);
     }},
    {"horizontalHuggingPriority", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readPriority(e, "horizontalHuggingPriority", v, view.horizontalHuggingPriority);
     }},
    {"verticalHuggingPriority", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readPriority(e, "verticalHuggingPriority", v, view.verticalHuggingPriority);
     }},
    {"horizontalCompressionResistancePriority", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readPriority(e, "horizontalCompressionResistancePriority", v,
                             view.horizontalCompressionResistancePriority);
     }},
    {"verticalCompressionResistancePriority", Applies::kAnyView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readPriority(e, "verticalCompressionResistancePriority", v,
                             view.verticalCompressionResistancePriority);
     }},
    {"text", Applies::kLabel,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readText(e, "text", v, view.text.emplace());
     }},
    {"textAlignment", Applies::kLabel,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       NSTextAlignment alignment{};
       if (!r.readChoice(e, "textAlignment", v, kTextAlignments, alignment)) return false;
       view.textAlignment = alignment;
       return true;
     }},
    {"lineBreakMode", Applies::kLabel,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       NSLineBreakMode mode{};
       if (!r.readChoice(e, "lineBreakMode", v, kLineBreakModes, mode)) return false;
       view.lineBreakMode = mode;
       return true;
     }},
    {"numberOfLines", Applies::kLabel,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       long lines = 0;
       if (!r.readWhole(e, "numberOfLines", v, 0, kInterfaceFileMaxNumberOfLines, lines)) {
         return false;
       }
       view.numberOfLines = lines;
       return true;
     }},
    {"adjustsFontSizeToFit", Applies::kLabel,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       bool adjusts = false;
       if (!readFlag(r, e, "adjustsFontSizeToFit", v, adjusts)) return false;
       view.adjustsFontSizeToFit = adjusts;
       return true;
     }},
    {"image", Applies::kImageView,
     [](Reader& r, const xmlNode* e, std::string_view v, UIInterfaceView& view) {
       return r.readName(e, "image", v, view.image.emplace());
     }},
};

// The colour properties read; the others (highlightedColor, shadowColor, ...) are not drawn
// here. tintColor colours template pictures.
constexpr struct {
  std::string_view key;
  Applies applies;
  std::optional<UIInterfaceColor> UIInterfaceView::*member;
} kColorProperties[] = {
    {"backgroundColor", Applies::kAnyView, &UIInterfaceView::backgroundColor},
    {"tintColor", Applies::kAnyView, &UIInterfaceView::tintColor},
    {"textColor", Applies::kLabel, &UIInterfaceView::textColor},
};

constexpr ElementHandler kElementHandlers[] = {
    {"rect",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return attribute(e, "key") != "frame" || r.readFrame(e, view);
     }},
    {"autoresizingMask",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return r.readAutoresizingMask(e, view);
     }},
    {"edgeInsets",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return attribute(e, "key") != "layoutMargins" || r.readEdgeInsets(e, false, view);
     }},
    {"directionalEdgeInsets",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return attribute(e, "key") != "directionalLayoutMargins" || r.readEdgeInsets(e, true, view);
     }},
    {"color",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       auto key = attribute(e, "key");
       for (const auto& property : kColorProperties) {
         if (key != property.key) continue;
         if (!appliesTo(property.applies, view)) {
           return r.fail(e, "expected only on a label; this is a " + view.className);
         }
         return r.readColor(e, (view.*property.member).emplace());
       }
       UIInterfaceColor unused;  // still checked, so that a typo is not passed over
       return r.readColor(e, unused);
     }},
    {"nil",
     [](Reader&, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       auto key = attribute(e, "key");
       for (const auto& property : kColorProperties) {
         if (key == property.key) (view.*property.member).reset();
       }
       return true;
     }},
    {"fontDescription",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       if (view.className != "UILabel") {
         return r.fail(e, "expected only on a label; this is a " + view.className);
       }
       return r.readFont(e, view.font.emplace());
     }},
    {"string",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       if (attribute(e, "key") != "text") return true;
       if (view.className != "UILabel") {
         return r.fail(e, "expected only on a label; this is a " + view.className);
       }
       return r.readText(e, "text", textOf(e), view.text.emplace());
     }},
    {"viewLayoutGuide",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return r.readLayoutGuide(e, view);
     }},
    {"constraints",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t) {
       return r.readConstraints(e, view);
     }},
    {"subviews",
     [](Reader& r, const xmlNode* e, UIInterfaceView& view, std::size_t depth) {
       for (const xmlNode* child = e->children; child != nullptr; child = child->next) {
         if (!isElement(child)) continue;
         UIInterfaceView& subview = view.subviews.emplace_back();
         if (!r.readView(child, subview, depth + 1, &view)) return false;
       }
       return true;
     }},
};

}  // namespace

// ---- property elements ----

bool Reader::readFrame(const xmlNode* rect, UIInterfaceView& view) {
  double numbers[4] = {};
  static constexpr std::string_view kNames[] = {"x", "y", "width", "height"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = required(rect, kNames[i], "a number of points");
    const double lowest = i < 2 ? -kInterfaceFileMaxCoordinate : 0.0;
    if (!value ||
        !readNumber(rect, kNames[i], *value, lowest, kInterfaceFileMaxCoordinate, numbers[i])) {
      return false;
    }
  }
  view.frame = CGRectMake(numbers[0], numbers[1], numbers[2], numbers[3]);
  return true;
}

bool Reader::readAutoresizingMask(const xmlNode* element, UIInterfaceView& view) {
  unsigned long mask = UIViewAutoresizingNone;
  for (const auto& flag : kAutoresizingFlags) {
    auto value = attribute(element, flag.name);
    if (!value) continue;
    bool set = false;
    if (!readBool(element, flag.name, *value, set)) return false;
    if (set) mask |= flag.value;
  }
  view.autoresizingMask = mask;
  return true;
}

bool Reader::readEdgeInsets(const xmlNode* element, bool directional, UIInterfaceView& view) {
  const std::string_view kNames[] = {"top", directional ? "leading" : "left", "bottom",
                                     directional ? "trailing" : "right"};
  double numbers[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = required(element, kNames[i], "a number of points");
    if (!value || !readNumber(element, kNames[i], *value, -kInterfaceFileMaxCoordinate,
                              kInterfaceFileMaxCoordinate, numbers[i])) {
      return false;
    }
  }
  // Leading is left in the left-to-right layout this platform draws.
  view.layoutMargins = UIEdgeInsets{numbers[0], numbers[1], numbers[2], numbers[3]};
  return true;
}

// ---- views ----

bool Reader::readView(const xmlNode* element, UIInterfaceView& view, std::size_t depth,
                      const UIInterfaceView* superview) {
  if (depth > kInterfaceFileMaxViewDepth) {
    return fail(element, "expected views nested at most " +
                             std::to_string(kInterfaceFileMaxViewDepth) + " deep");
  }
  if (++viewCount_ > kInterfaceFileMaxViews) {
    return fail(element,
                "expected at most " + std::to_string(kInterfaceFileMaxViews) + " views in the file");
  }
  view.element = std::string(nameOf(element));
  view.line = lineOf(element);
  if (const std::string_view* made = lookUp(kViewElements, view.element)) {
    view.className = std::string(*made);
  } else {
    view.className = "UIView";
    note(element, "this platform makes no " + shown(view.element) +
                      "; it is made as a plain UIView with its frame, colour and subviews");
  }
  if (auto customClass = attribute(element, "customClass")) {
    note(element, "the class " + shown(*customClass) + " is not one this platform has; it is made as a " +
                      view.className);
  }
  if (!readId(element, view.id)) return false;
  if (!readAttributes(element, view)) return false;
  if (!readProperties(element, view, depth)) return false;
  if (!view.frame) {
    note(element, superview ? "it has no <rect key=\"frame\">; it takes its superview's bounds"
                            : "the root view has no <rect key=\"frame\">; its frame is empty");
  }
  return true;
}

bool Reader::readAttributes(const xmlNode* element, UIInterfaceView& view) {
  // The attributes of a view element this platform does not make (a button's
  // lineBreakMode, a text field's textAlignment) are not a label's: only the common ones
  // are read there.
  const bool known = lookUp(kViewElements, view.element) != nullptr;
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    const std::string_view name = nameOf(reinterpret_cast<const xmlNode*>(attr));
    const auto* handler = std::find_if(std::begin(kAttributeHandlers), std::end(kAttributeHandlers),
                                       [&](const AttributeHandler& h) { return h.name == name; });
    if (handler == std::end(kAttributeHandlers)) continue;
    if (!appliesTo(handler->applies, view)) {
      if (!known) continue;
      return fail(element,
                  std::string("expected only on ") +
                      (handler->applies == Applies::kLabel ? "a label" : "an image view") +
                      "; this is a " + view.className,
                  name);
    }
    std::optional<std::string_view> value = attribute(element, name);
    if (!handler->read(*this, element, value.value_or(std::string_view()), view)) return false;
  }
  return true;
}

bool Reader::readProperties(const xmlNode* element, UIInterfaceView& view, std::size_t depth) {
  const bool known = lookUp(kViewElements, view.element) != nullptr;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (!isElement(child)) continue;
    const std::string_view name = nameOf(child);
    // A plain-view stand-in keeps what every view has; a button's <fontDescription> or
    // <color key="titleColor"> is its own.
    if (!known && name != "rect" && name != "autoresizingMask" && name != "subviews" &&
        name != "constraints" && name != "viewLayoutGuide" &&
        !(name == "color" && (attribute(child, "key") == "backgroundColor" ||
                              attribute(child, "key") == "tintColor"))) {
      continue;
    }
    if (name == "attributedString" && attribute(child, "key") == "attributedText") {
      note(child, "a label's attributed text is not read here; it shows its text attribute");
      continue;
    }
    const auto* handler = std::find_if(std::begin(kElementHandlers), std::end(kElementHandlers),
                                       [&](const ElementHandler& h) { return h.name == name; });
    if (handler == std::end(kElementHandlers)) continue;
    if (!handler->read(*this, child, view, depth)) return false;
  }
  return true;
}

}  // namespace platform::storyboard
