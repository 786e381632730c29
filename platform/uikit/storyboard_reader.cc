#include "platform/uikit/storyboard_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/regular_file.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_appearance.h"

namespace platform {
namespace {

constexpr std::string_view kStoryboardDocumentType =
    "com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB";
constexpr std::size_t kMaxNameBytes = 255;
// libxml2's own nesting limit without XML_PARSE_HUGE is 256; views take two levels each
// (the view and its <subviews>), so this leaves room for every storyboard within the
// view bound and keeps the walk's recursion short.
constexpr std::size_t kMaxElementDepth = 2 * kInterfaceFileMaxViewDepth + 16;

// ---- libxml2 access -------------------------------------------------------------------

struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextDeleter {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

std::string_view nameOf(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                    : std::string_view();
}

bool isElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

std::optional<std::string_view> attribute(const xmlNode* element, std::string_view name) {
  for (const xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next) {
    if (nameOf(reinterpret_cast<const xmlNode*>(attr)) != name) continue;
    // A parsed attribute's value is one text node (entities are not substituted, and a
    // document type declaration, where they would come from, is refused).
    if (attr->children != nullptr && attr->children->type == XML_TEXT_NODE &&
        attr->children->content != nullptr && attr->children->next == nullptr) {
      return std::string_view(reinterpret_cast<const char*>(attr->children->content));
    }
    return std::string_view();
  }
  return std::nullopt;
}

std::string textOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content != nullptr) {
      text += reinterpret_cast<const char*>(child->content);
    }
  }
  return text;
}

long lineOf(const xmlNode* node) { return xmlGetLineNo(node); }

// ---- value tables ---------------------------------------------------------------------

template <typename Value>
struct Named {
  std::string_view name;
  Value value;
};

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

constexpr Named<NSLayoutRelation> kRelations[] = {
    {"lessThanOrEqual", NSLayoutRelationLessThanOrEqual},
    {"greaterThanOrEqual", NSLayoutRelationGreaterThanOrEqual},
};

constexpr Named<NSLayoutItemGuide> kViewLayoutGuides[] = {
    {"safeArea", NSLayoutItemGuide::kSafeArea},
    {"layoutMargins", NSLayoutItemGuide::kLayoutMargins},
};

constexpr Named<NSLayoutItemGuide> kControllerLayoutGuides[] = {
    {"top", NSLayoutItemGuide::kTopLayoutGuide},
    {"bottom", NSLayoutItemGuide::kBottomLayoutGuide},
};

constexpr Named<unsigned long> kAutoresizingFlags[] = {
    {"flexibleMinX", UIViewAutoresizingFlexibleLeftMargin},
    {"widthSizable", UIViewAutoresizingFlexibleWidth},
    {"flexibleMaxX", UIViewAutoresizingFlexibleRightMargin},
    {"flexibleMinY", UIViewAutoresizingFlexibleTopMargin},
    {"heightSizable", UIViewAutoresizingFlexibleHeight},
    {"flexibleMaxY", UIViewAutoresizingFlexibleBottomMargin},
};

constexpr std::string_view kFontWeights[] = {"ultraLight", "thin",     "light", "regular", "medium",
                                             "semibold",   "bold",     "heavy", "black"};

// Dynamic Type text styles at the default content size.
constexpr struct {
  std::string_view style;
  double pointSize;
  std::string_view weight;
} kTextStyles[] = {
    {"UICTFontTextStyleLargeTitle", 34, "regular"}, {"UICTFontTextStyleTitle1", 28, "regular"},
    {"UICTFontTextStyleTitle2", 22, "regular"},     {"UICTFontTextStyleTitle3", 20, "regular"},
    {"UICTFontTextStyleHeadline", 17, "semibold"},  {"UICTFontTextStyleBody", 17, "regular"},
    {"UICTFontTextStyleCallout", 16, "regular"},    {"UICTFontTextStyleSubhead", 15, "regular"},
    {"UICTFontTextStyleFootnote", 13, "regular"},   {"UICTFontTextStyleCaption1", 12, "regular"},
    {"UICTFontTextStyleCaption2", 11, "regular"},
};

// Colour spaces as Interface Builder names them, and what the platform calls them. iOS
// reads calibrated and device RGB as sRGB, and the grey spaces as gamma 2.2 grey.
constexpr struct {
  std::string_view name;
  std::string_view colorSpace;
  bool grey;
} kColorSpaces[] = {
    {"sRGB", "srgb", false},
    {"displayP3", "display-p3", false},
    {"calibratedRGB", "srgb", false},
    {"deviceRGB", "srgb", false},
    {"genericGamma22GrayColorSpace", "gray-gamma-22", true},
    {"calibratedWhite", "gray-gamma-22", true},
    {"deviceWhite", "gray-gamma-22", true},
};

template <typename Value, std::size_t N>
const Value* lookUp(const Named<Value> (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry.value;
  }
  return nullptr;
}

template <typename Table>
std::string namesOf(const Table& table) {
  std::string names;
  for (const auto& entry : table) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

// Which views an attribute or property element belongs to.
enum class Applies { kAnyView, kLabel, kImageView };

bool appliesTo(Applies applies, const UIInterfaceView& view) {
  switch (applies) {
    case Applies::kAnyView:
      return true;
    case Applies::kLabel:
      return view.className == "UILabel";
    case Applies::kImageView:
      return view.className == "UIImageView";
  }
  return false;
}

// The view elements this platform makes, and as what.
constexpr Named<std::string_view> kViewElements[] = {
    {"view", "UIView"},
    {"label", "UILabel"},
    {"imageView", "UIImageView"},
};

// ---- the reader -----------------------------------------------------------------------

class Reader;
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

// Reads one parsed document, stopping at the first fault.
class Reader {
 public:
  explicit Reader(std::string_view fileName) : fileName_(fileName) {}

  // The steps, in order: the document element, its resources (which colours refer to),
  // the initial view controller and its scene, then the cross-references.
  bool readDocument(const xmlNode* root, UIInterfaceFile& file) {
    file_ = &file;
    if (!checkDocumentElement(root)) return false;
    if (!readResources(root)) return false;
    const xmlNode* controller = findInitialController(root);
    if (controller == nullptr) return false;
    if (!readController(controller, file)) return false;
    return checkConstraintItems(file);
  }

  std::shared_ptr<NSError> error() const { return error_; }

  // ---- messages ----

  // "FILE:LINE: <label id="x">: WHAT" or with an attribute, "... <label id="x">
  // lineBreakMode="y": WHAT".
  bool fail(const xmlNode* element, std::string_view what,
            std::optional<std::string_view> attributeName = std::nullopt) {
    std::string description(fileName_);
    if (element != nullptr) {
      description += ":" + std::to_string(lineOf(element)) + ": " + describe(element);
      if (attributeName) {
        std::optional<std::string_view> value = attribute(element, *attributeName);
        description += " " + std::string(*attributeName);
        if (value) description += "=\"" + shown(*value) + "\"";
      }
    }
    description += ": ";
    description += what;
    error_ = NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileCorruptError, description);
    return false;
  }

  void note(const xmlNode* element, std::string_view what) {
    file_->notes.push_back(fileName_ + ":" + std::to_string(lineOf(element)) + ": " +
                           describe(element) + ": " + std::string(what));
  }

  static std::string shown(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out;
    for (char c : text.substr(0, kShown)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out += "\\u{";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        out += '}';
      } else {
        out += c;
      }
    }
    if (text.size() > kShown) out += "...";
    return out;
  }

  // <element key="..." id="..."> with whichever of the two it has.
  static std::string describe(const xmlNode* element) {
    std::string text = "<" + shown(nameOf(element));
    for (std::string_view name : {std::string_view("key"), std::string_view("id")}) {
      if (auto value = attribute(element, name)) text += " " + std::string(name) + "=\"" + shown(*value) + "\"";
    }
    return text + ">";
  }

  // ---- attribute values ----

  bool readBool(const xmlNode* element, std::string_view name, std::string_view value,
                bool& out) {
    if (value == "YES") {
      out = true;
    } else if (value == "NO") {
      out = false;
    } else {
      return fail(element, "expected YES or NO", name);
    }
    return true;
  }

  bool readNumber(const xmlNode* element, std::string_view name, std::string_view value,
                  double lowest, double highest, double& out) {
    double number = 0.0;
    const char* end = value.data() + value.size();
    auto [rest, ec] = std::from_chars(value.data(), end, number);
    if (ec != std::errc() || rest != end || value.empty() || !std::isfinite(number) ||
        number < lowest || number > highest) {
      return fail(element,
                  "expected a number from " + numberText(lowest) + " to " + numberText(highest),
                  name);
    }
    out = number;
    return true;
  }

  static std::string numberText(double number) {
    std::string text = std::to_string(number);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }

  bool readWhole(const xmlNode* element, std::string_view name, std::string_view value,
                 long lowest, long highest, long& out) {
    long number = 0;
    const char* end = value.data() + value.size();
    auto [rest, ec] = std::from_chars(value.data(), end, number);
    if (ec != std::errc() || rest != end || value.empty() || number < lowest || number > highest) {
      return fail(element,
                  "expected a whole number from " + std::to_string(lowest) + " to " +
                      std::to_string(highest),
                  name);
    }
    out = number;
    return true;
  }

  bool readName(const xmlNode* element, std::string_view name, std::string_view value,
                std::string& out) {
    if (value.empty()) return fail(element, "expected a name, not the empty text", name);
    if (value.size() > kMaxNameBytes) {
      return fail(element, "expected a name of at most " + std::to_string(kMaxNameBytes) + " bytes",
                  name);
    }
    out.assign(value);
    return true;
  }

  bool readText(const xmlNode* element, std::string_view name, std::string_view value,
                std::string& out) {
    if (value.size() > kInterfaceFileMaxTextBytes) {
      return fail(element,
                  "expected a text of at most " + std::to_string(kInterfaceFileMaxTextBytes) +
                      " bytes",
                  name);
    }
    out.assign(value);
    return true;
  }

  template <typename Value, std::size_t N>
  bool readChoice(const xmlNode* element, std::string_view name, std::string_view value,
                  const Named<Value> (&table)[N], Value& out) {
    const Value* found = lookUp(table, value);
    if (found == nullptr) return fail(element, "expected one of " + namesOf(table), name);
    out = *found;
    return true;
  }

  bool readPriority(const xmlNode* element, std::string_view name, std::string_view value,
                    std::optional<UILayoutPriority>& out) {
    double number = 0.0;
    if (!readNumber(element, name, value, 1.0, 1000.0, number)) return false;
    out = static_cast<UILayoutPriority>(number);
    return true;
  }

  // A required attribute of `element`; fails naming it when absent.
  std::optional<std::string_view> required(const xmlNode* element, std::string_view name,
                                           std::string_view what) {
    std::optional<std::string_view> value = attribute(element, name);
    if (!value) {
      fail(element, "expected the attribute " + std::string(name) + " (" + std::string(what) + ")");
    }
    return value;
  }

  // ---- steps ----

  bool checkDocumentElement(const xmlNode* root) {
    if (nameOf(root) != "document") {
      return fail(root, "expected the document element <document> of a storyboard");
    }
    std::optional<std::string_view> type = attribute(root, "type");
    if (!type || *type != kStoryboardDocumentType) {
      return fail(root,
                  "expected type=\"" + std::string(kStoryboardDocumentType) +
                      "\", an iOS storyboard (a .xib or a macOS storyboard is not one)",
                  "type");
    }
    return true;
  }

  bool readResources(const xmlNode* root) {
    for (const xmlNode* resources = root->children; resources != nullptr;
         resources = resources->next) {
      if (!isElement(resources) || nameOf(resources) != "resources") continue;
      for (const xmlNode* entry = resources->children; entry != nullptr; entry = entry->next) {
        if (!isElement(entry)) continue;
        const std::string_view kind = nameOf(entry);
        if (kind != "systemColor" && kind != "namedColor") continue;
        auto name = required(entry, "name", "the colour's name");
        if (!name) return false;
        const xmlNode* color = firstElementChild(entry, "color");
        if (color == nullptr) return fail(entry, "expected a <color> inside");
        UIInterfaceColor value;
        if (!readComponents(color, value)) return false;
        auto& table = kind == "systemColor" ? systemColors_ : namedColors_;
        table[std::string(*name)] = value.value;
      }
    }
    return true;
  }

  static const xmlNode* firstElementChild(const xmlNode* element, std::string_view name) {
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
      if (isElement(child) && nameOf(child) == name) return child;
    }
    return nullptr;
  }

  const xmlNode* findInitialController(const xmlNode* root) {
    std::optional<std::string_view> initial = attribute(root, "initialViewController");
    if (!initial || initial->empty()) {
      fail(root,
           "expected initialViewController=\"ID\": the storyboard has no initial view "
           "controller (Interface Builder's \"Is Initial View Controller\")");
      return nullptr;
    }
    const xmlNode* scenes = firstElementChild(root, "scenes");
    for (const xmlNode* scene = scenes ? scenes->children : nullptr; scene != nullptr;
         scene = scene->next) {
      if (!isElement(scene) || nameOf(scene) != "scene") continue;
      const xmlNode* objects = firstElementChild(scene, "objects");
      for (const xmlNode* object = objects ? objects->children : nullptr; object != nullptr;
           object = object->next) {
        if (!isElement(object) || attribute(object, "id") != initial) continue;
        if (nameOf(object) != "viewController") {
          fail(object,
               "the initial view controller is a <" + std::string(nameOf(object)) +
                   ">; expected a <viewController>, as a content extension's is");
          return nullptr;
        }
        return object;
      }
    }
    fail(root, "no scene holds an object with the id of the initial view controller",
         "initialViewController");
    return nullptr;
  }

  bool readController(const xmlNode* controller, UIInterfaceFile& file) {
    if (auto customClass = attribute(controller, "customClass")) {
      if (!readName(controller, "customClass", *customClass, file.viewController.emplace())) {
        return false;
      }
    }
    if (auto module = attribute(controller, "customModule")) {
      if (!readName(controller, "customModule", *module, file.customModule.emplace())) {
        return false;
      }
    }
    const xmlNode* rootView = nullptr;
    for (const xmlNode* child = controller->children; child != nullptr; child = child->next) {
      if (!isElement(child)) continue;
      const std::string_view name = nameOf(child);
      if (attribute(child, "key") == "view" && lookUp(kViewElements, name) != nullptr) {
        if (rootView != nullptr) return fail(child, "expected one root view, found a second");
        rootView = child;
      } else if (name == "layoutGuides") {
        if (!readControllerLayoutGuides(child, file)) return false;
      }
    }
    if (rootView == nullptr) {
      return fail(controller, "expected its root view, a <view key=\"view\"> inside");
    }
    if (!readView(rootView, file.view, 1, nullptr)) return false;
    for (const xmlNode* child = controller->children; child != nullptr; child = child->next) {
      if (isElement(child) && nameOf(child) == "connections" && !readConnections(child, file)) {
        return false;
      }
    }
    return true;
  }

  bool readControllerLayoutGuides(const xmlNode* guides, UIInterfaceFile& file) {
    for (const xmlNode* guide = guides->children; guide != nullptr; guide = guide->next) {
      if (!isElement(guide) || nameOf(guide) != "viewControllerLayoutGuide") continue;
      UIInterfaceLayoutGuide read;
      auto type = required(guide, "type", "top or bottom");
      if (!type || !readChoice(guide, "type", *type, kControllerLayoutGuides, read.guide)) {
        return false;
      }
      if (!readId(guide, read.id)) return false;
      file.controllerLayoutGuides.push_back(std::move(read));
    }
    return true;
  }

  bool readConnections(const xmlNode* connections, UIInterfaceFile& file) {
    for (const xmlNode* child = connections->children; child != nullptr; child = child->next) {
      // Actions and segues connect controls and scenes; neither is made here.
      if (!isElement(child) || nameOf(child) != "outlet") continue;
      UIInterfaceOutlet outlet;
      outlet.line = lineOf(child);
      auto property = required(child, "property", "the outlet's property name");
      if (!property || !readName(child, "property", *property, outlet.property)) return false;
      auto destination = required(child, "destination", "the id of the view it connects");
      if (!destination || !readName(child, "destination", *destination, outlet.destination)) {
        return false;
      }
      file.outlets.push_back(std::move(outlet));
    }
    return true;
  }

  bool readId(const xmlNode* element, std::string& out) {
    auto id = required(element, "id", "Interface Builder's object id, such as \"GcN-lo-r42\"");
    if (!id || !readName(element, "id", *id, out)) return false;
    auto [it, fresh] = ids_.emplace(out, lineOf(element));
    if (!fresh) {
      return fail(element, "expected an id of its own; line " + std::to_string(it->second) +
                               " has the same", "id");
    }
    return true;
  }

  // A view element: its class, its attributes through the attribute table, its property
  // elements through the element table. `superview` is null for the root.
  bool readView(const xmlNode* element, UIInterfaceView& view, std::size_t depth,
                const UIInterfaceView* superview);

  bool readAttributes(const xmlNode* element, UIInterfaceView& view);
  bool readProperties(const xmlNode* element, UIInterfaceView& view, std::size_t depth);

  // ---- property elements ----

  bool readFrame(const xmlNode* rect, UIInterfaceView& view) {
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

  bool readAutoresizingMask(const xmlNode* element, UIInterfaceView& view) {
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

  bool readEdgeInsets(const xmlNode* element, bool directional, UIInterfaceView& view) {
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

  bool readComponent(const xmlNode* color, std::string_view name, double& out) {
    auto value = required(color, name, "a component from 0 to 1");
    return value && readNumber(color, name, *value, 0.0, 1.0, out);
  }

  // red green blue (or white) and alpha in a colour space.
  bool readComponents(const xmlNode* color, UIInterfaceColor& out) {
    auto space = attribute(color, "colorSpace");
    if (space && *space == "custom") space = attribute(color, "customColorSpace");
    if (!space) {
      return fail(color,
                  "expected a colour: red, green, blue and alpha with colorSpace, white and "
                  "alpha, systemColor, cocoaTouchSystemColor or name");
    }
    const auto* form = std::find_if(std::begin(kColorSpaces), std::end(kColorSpaces),
                                    [&](const auto& entry) { return entry.name == *space; });
    if (form == std::end(kColorSpaces)) {
      std::string names;
      for (const auto& entry : kColorSpaces) names += (names.empty() ? "" : ", ") + std::string(entry.name);
      return fail(color, "expected a colour space of " + names,
                  attribute(color, "customColorSpace") ? "customColorSpace" : "colorSpace");
    }
    AssetColor value;
    value.colorSpace = std::string(form->colorSpace);
    if (form->grey) {
      double white = 0.0;
      if (!readComponent(color, "white", white)) return false;
      value.rgba = {white, white, white, 1.0};
    } else {
      for (std::size_t i = 0; i < 3; ++i) {
        static constexpr std::string_view kNames[] = {"red", "green", "blue"};
        if (!readComponent(color, kNames[i], value.rgba[i])) return false;
      }
    }
    value.rgba[3] = 1.0;
    if (attribute(color, "alpha") && !readComponent(color, "alpha", value.rgba[3])) return false;
    out.kind = UIInterfaceColor::Kind::kComponents;
    out.value = value;
    return true;
  }

  bool readColor(const xmlNode* color, UIInterfaceColor& out) {
    if (auto name = attribute(color, "systemColor")) {
      out.kind = UIInterfaceColor::Kind::kSystem;
      out.name.assign(*name);
      if (auto it = systemColors_.find(out.name); it != systemColors_.end()) out.value = it->second;
      if (!out.value && !systemColorNamed(out.name, UIAppearance{})) {
        return fail(color,
                    "expected the name of one of UIKit's system colours, or of a <systemColor> "
                    "in the document's <resources>",
                    "systemColor");
      }
      return true;
    }
    // Files written for iOS 13 and later give the dynamic colour beside the older fixed
    // one; the device uses the dynamic one.
    for (std::string_view key : {"xcode11CocoaTouchSystemColor", "cocoaTouchSystemColor"}) {
      auto name = attribute(color, key);
      if (!name) continue;
      out.kind = UIInterfaceColor::Kind::kSystem;
      out.name.assign(*name);
      if (!systemColorNamed(out.name, UIAppearance{})) {
        return fail(color, "expected the name of one of UIKit's colours, such as whiteColor", key);
      }
      return true;
    }
    if (auto name = attribute(color, "name")) {
      out.kind = UIInterfaceColor::Kind::kNamed;
      if (!readName(color, "name", *name, out.name)) return false;
      if (auto it = namedColors_.find(out.name); it != namedColors_.end()) out.value = it->second;
      return true;
    }
    return readComponents(color, out);
  }

  bool readFont(const xmlNode* element, UIInterfaceFont& font) {
    auto size = [&](double& out) {
      auto value = required(element, "pointSize", "the size in points");
      return value && readNumber(element, "pointSize", *value, 0.001, kInterfaceFileMaxFontSize, out);
    };
    if (auto style = attribute(element, "style")) {
      const auto* entry = std::find_if(std::begin(kTextStyles), std::end(kTextStyles),
                                       [&](const auto& s) { return s.style == *style; });
      if (entry == std::end(kTextStyles)) {
        return fail(element, "expected a text style such as UICTFontTextStyleBody", "style");
      }
      font.kind = UIInterfaceFont::Kind::kSystem;
      font.pointSize = entry->pointSize;
      font.weight = std::string(entry->weight);
      return true;
    }
    if (auto type = attribute(element, "type")) {
      if (*type == "system") {
        font.kind = UIInterfaceFont::Kind::kSystem;
      } else if (*type == "boldSystem") {
        font.kind = UIInterfaceFont::Kind::kBoldSystem;
      } else if (*type == "italicSystem") {
        font.kind = UIInterfaceFont::Kind::kItalicSystem;
      } else {
        return fail(element, "expected system, boldSystem or italicSystem", "type");
      }
      if (auto weight = attribute(element, "weight")) {
        if (std::find(std::begin(kFontWeights), std::end(kFontWeights), *weight) ==
            std::end(kFontWeights)) {
          return fail(element,
                      "expected a weight: ultraLight, thin, light, regular, medium, semibold, "
                      "bold, heavy or black",
                      "weight");
        }
        font.weight.assign(*weight);
      }
      return size(font.pointSize);
    }
    auto name = attribute(element, "name");
    if (!name) {
      return fail(element,
                  "expected type=\"system|boldSystem|italicSystem\" with pointSize, name with "
                  "pointSize, or a text style");
    }
    font.kind = UIInterfaceFont::Kind::kNamed;
    if (!readName(element, "name", *name, font.name)) return false;
    if (auto family = attribute(element, "family")) font.family.assign(family->substr(0, kMaxNameBytes));
    return size(font.pointSize);
  }

  bool readLayoutGuide(const xmlNode* element, UIInterfaceView& view) {
    UIInterfaceLayoutGuide guide;
    auto key = required(element, "key", "safeArea or layoutMargins");
    if (!key || !readChoice(element, "key", *key, kViewLayoutGuides, guide.guide)) return false;
    if (!readId(element, guide.id)) return false;
    view.layoutGuides.push_back(std::move(guide));
    return true;
  }

  bool readConstraints(const xmlNode* list, UIInterfaceView& view) {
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

  bool readConstraint(const xmlNode* element, UIInterfaceConstraint& constraint) {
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

  // "0.5", or an aspect ratio as Interface Builder writes it, "16:9".
  bool readMultiplier(const xmlNode* element, std::string_view value, double& out) {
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

  // Every constraint's items are views or layout guides of the scene.
  bool checkConstraintItems(const UIInterfaceFile& file) {
    std::set<std::string_view> items;
    collectItems(file.view, items);
    for (const auto& guide : file.controllerLayoutGuides) items.insert(guide.id);
    return checkItems(file.view, items);
  }

  static void collectItems(const UIInterfaceView& view, std::set<std::string_view>& items) {
    items.insert(view.id);
    for (const auto& guide : view.layoutGuides) items.insert(guide.id);
    for (const auto& subview : view.subviews) collectItems(subview, items);
  }

  bool checkItems(const UIInterfaceView& view, const std::set<std::string_view>& items) {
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

  std::size_t& viewCount() { return viewCount_; }

 private:
  const std::string fileName_;
  UIInterfaceFile* file_ = nullptr;
  std::size_t viewCount_ = 0;
  std::size_t constraintCount_ = 0;
  std::map<std::string, long, std::less<>> ids_;  // id -> line
  std::map<std::string, std::optional<AssetColor>, std::less<>> systemColors_;
  std::map<std::string, std::optional<AssetColor>, std::less<>> namedColors_;
  std::shared_ptr<NSError> error_;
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

// The colour properties read; the others (tintColor, highlightedColor, shadowColor, ...)
// are not drawn here.
constexpr struct {
  std::string_view key;
  Applies applies;
  std::optional<UIInterfaceColor> UIInterfaceView::*member;
} kColorProperties[] = {
    {"backgroundColor", Applies::kAnyView, &UIInterfaceView::backgroundColor},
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
        !(name == "color" && attribute(child, "key") == "backgroundColor")) {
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

// ---- parsing ----------------------------------------------------------------------------

// The parse stops at a document type declaration: no storyboard has one, and it is
// where entities (and with them the expansion attacks) would be declared.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  auto* refused = static_cast<long*>(parser->_private);
  *refused = xmlSAX2GetLineNumber(parser);
  xmlStopParser(parser);
}

std::shared_ptr<NSError> corrupt(std::string description) {
  return NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileCorruptError,
                                  std::move(description));
}

// libxml2's message, which ends in a line feed, as one line.
std::string parserMessage(const xmlError* error) {
  std::string message = error && error->message ? error->message : "not well-formed";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

bool tooDeep(const xmlNode* node, std::size_t depth) {
  if (depth > kMaxElementDepth) return true;
  for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
    if (isElement(child) && tooDeep(child, depth + 1)) return true;
  }
  return false;
}

Document parseXML(std::string_view xml, const std::string& name, std::shared_ptr<NSError>* error) {
  if (xml.size() > kStoryboardMaxBytes) {
    setError(error, corrupt(name + ": expected at most " + std::to_string(kStoryboardMaxBytes) +
                            " bytes"));
    return nullptr;
  }
  // libxml2 sets up its global tables once; done here, under the function-local static's
  // own guard, two threads' first reads cannot race on them.
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  std::unique_ptr<xmlParserCtxt, ContextDeleter> context(xmlNewParserCtxt());
  if (!context) {
    setError(error, corrupt(name + ": the XML parser could not be made"));
    return nullptr;
  }
  long documentTypeLine = 0;
  context->_private = &documentTypeLine;
  context->sax->internalSubset = refuseDocumentType;
  // No network, no DTD, no entity substitution (XML_PARSE_NOENT is left out on purpose),
  // no messages of libxml2's own on standard error; line numbers past 65535 kept.
  constexpr int kOptions =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  Document doc(xmlCtxtReadMemory(context.get(), xml.data(), static_cast<int>(xml.size()),
                                 name.c_str(), nullptr, kOptions));
  if (documentTypeLine != 0) {
    setError(error, corrupt(name + ":" + std::to_string(documentTypeLine) +
                            ": <!DOCTYPE>: expected no document type declaration; a storyboard "
                            "has none, and its entities are not read"));
    return nullptr;
  }
  if (!doc || !context->wellFormed) {
    const xmlError* last = xmlCtxtGetLastError(context.get());
    const int line = last ? last->line : 0;
    setError(error, corrupt(name + ":" + std::to_string(line) + ": not well-formed XML (" +
                            parserMessage(last) + ")"));
    return nullptr;
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr) {
    setError(error, corrupt(name + ": expected a <document> element"));
    return nullptr;
  }
  if (tooDeep(root, 1)) {
    setError(error, corrupt(name + ": expected elements nested at most " +
                            std::to_string(kMaxElementDepth) + " deep"));
    return nullptr;
  }
  return doc;
}

}  // namespace

std::optional<UIInterfaceFile> parseStoryboard(std::string_view xml, std::string_view name,
                                               std::shared_ptr<NSError>* error) {
  const std::string fileName(name);
  Document doc = parseXML(xml, fileName, error);
  if (!doc) return std::nullopt;
  UIInterfaceFile file;
  file.name = fileName;
  Reader reader(fileName);
  if (!reader.readDocument(xmlDocGetRootElement(doc.get()), file)) {
    setError(error, reader.error());
    return std::nullopt;
  }
  return file;
}

std::optional<UIInterfaceFile> readStoryboard(const std::filesystem::path& file,
                                              std::shared_ptr<NSError>* error) {
  const std::string name = file.string();
  auto fail = [&](const std::string& what) {
    setError(error, NSError::errorWithDomain(NSCocoaErrorDomain, kInterfaceFileReadError,
                                             name + ": " + what));
    return std::nullopt;
  };
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return fail("there is no such file");
  if (!std::filesystem::is_regular_file(file, ec)) return fail("is not a regular file");
  // Read as a regular file once more: the name may have been given to a FIFO since.
  const FileBytes text = readRegularFile(file, kStoryboardMaxBytes);
  if (!text.notRegular.empty()) return fail("is not a regular file");
  if (text.error != 0) return fail("cannot be read");
  if (text.tooLarge) {
    return fail("is larger than " + std::to_string(kStoryboardMaxBytes) + " bytes");
  }
  return parseStoryboard(text.bytes, name, error);
}

}  // namespace platform
