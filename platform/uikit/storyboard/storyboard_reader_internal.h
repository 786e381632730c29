// File: platform/uikit/storyboard/storyboard_reader_internal.h
//
// Private to platform_uikit: the pieces the storyboard reader's files share. Nothing
// outside platform/uikit/storyboard_*.cc includes it; the public entry is
// platform/uikit/storyboard/storyboard_reader.h.
//
// The reader walks one parsed document in steps (storyboard_reader.cc: the document, its
// resources, the initial view controller and its connections) and reads each view
// through two tables of handlers, one for attributes and one for property elements
// (storyboard_views.cc). Colours (storyboard_colors.cc), fonts (storyboard_fonts.cc),
// constraints and layout guides (storyboard_constraints.cc) and the attribute values
// with the messages they fail with (storyboard_values.cc) have files of their own.
//
// Thread contract: a Reader belongs to the one parseStoryboard call that made it; nothing
// here is shared between calls.

#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/uikit/interface_file.h"
#include "platform/uikit/storyboard/storyboard_reader.h"

namespace platform::storyboard {

constexpr std::size_t kMaxNameBytes = 255;

// ---- libxml2 access -------------------------------------------------------------------

struct DocumentDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextDeleter {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};
using Document = std::unique_ptr<xmlDoc, DocumentDeleter>;

inline std::string_view nameOf(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                    : std::string_view();
}

inline bool isElement(const xmlNode* node) { return node->type == XML_ELEMENT_NODE; }

inline std::optional<std::string_view> attribute(const xmlNode* element, std::string_view name) {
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

inline std::string textOf(const xmlNode* element) {
  std::string text;
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) &&
        child->content != nullptr) {
      text += reinterpret_cast<const char*>(child->content);
    }
  }
  return text;
}

inline long lineOf(const xmlNode* node) { return xmlGetLineNo(node); }

// ---- value tables ---------------------------------------------------------------------

template <typename Value>
struct Named {
  std::string_view name;
  Value value;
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

inline bool appliesTo(Applies applies, const UIInterfaceView& view) {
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
inline constexpr Named<std::string_view> kViewElements[] = {
    {"view", "UIView"},
    {"label", "UILabel"},
    {"imageView", "UIImageView"},
};

// ---- the reader -----------------------------------------------------------------------

// Reads one parsed document, stopping at the first fault.
class Reader {
 public:
  explicit Reader(std::string_view fileName) : fileName_(fileName) {}

  // The steps, in order: the document element, its resources (which colours refer to),
  // the initial view controller and its scene, then the cross-references.
  bool readDocument(const xmlNode* root, UIInterfaceFile& file);

  std::shared_ptr<NSError> error() const { return error_; }

  // ---- messages ----

  // "FILE:LINE: <label id="x">: WHAT" or with an attribute, "... <label id="x">
  // lineBreakMode="y": WHAT".
  bool fail(const xmlNode* element, std::string_view what,
            std::optional<std::string_view> attributeName = std::nullopt);

  void note(const xmlNode* element, std::string_view what);

  static std::string shown(std::string_view text);

  // <element key="..." id="..."> with whichever of the two it has.
  static std::string describe(const xmlNode* element);

  // ---- attribute values ----

  bool readBool(const xmlNode* element, std::string_view name, std::string_view value,
                bool& out);

  bool readNumber(const xmlNode* element, std::string_view name, std::string_view value,
                  double lowest, double highest, double& out);

  static std::string numberText(double number);

  bool readWhole(const xmlNode* element, std::string_view name, std::string_view value,
                 long lowest, long highest, long& out);

  bool readName(const xmlNode* element, std::string_view name, std::string_view value,
                std::string& out);

  bool readText(const xmlNode* element, std::string_view name, std::string_view value,
                std::string& out);

  template <typename Value, std::size_t N>
  bool readChoice(const xmlNode* element, std::string_view name, std::string_view value,
                  const Named<Value> (&table)[N], Value& out) {
    const Value* found = lookUp(table, value);
    if (found == nullptr) return fail(element, "expected one of " + namesOf(table), name);
    out = *found;
    return true;
  }

  bool readPriority(const xmlNode* element, std::string_view name, std::string_view value,
                    std::optional<UILayoutPriority>& out);

  // A required attribute of `element`; fails naming it when absent.
  std::optional<std::string_view> required(const xmlNode* element, std::string_view name,
                                           std::string_view what);

  // ---- steps ----

  bool checkDocumentElement(const xmlNode* root);

  bool readResources(const xmlNode* root);

  static const xmlNode* firstElementChild(const xmlNode* element, std::string_view name);

  const xmlNode* findInitialController(const xmlNode* root);

  bool readController(const xmlNode* controller, UIInterfaceFile& file);

  bool readControllerLayoutGuides(const xmlNode* guides, UIInterfaceFile& file);

  bool readConnections(const xmlNode* connections, UIInterfaceFile& file);

  bool readId(const xmlNode* element, std::string& out);

  // A view element: its class, its attributes through the attribute table, its property
  // elements through the element table. `superview` is null for the root.
  bool readView(const xmlNode* element, UIInterfaceView& view, std::size_t depth,
                const UIInterfaceView* superview);

  bool readAttributes(const xmlNode* element, UIInterfaceView& view);
  bool readProperties(const xmlNode* element, UIInterfaceView& view, std::size_t depth);

  // ---- property elements ----

  bool readFrame(const xmlNode* rect, UIInterfaceView& view);

  bool readAutoresizingMask(const xmlNode* element, UIInterfaceView& view);

  bool readEdgeInsets(const xmlNode* element, bool directional, UIInterfaceView& view);

  bool readComponent(const xmlNode* color, std::string_view name, double& out);

  // red green blue (or white) and alpha in a colour space.
  bool readComponents(const xmlNode* color, UIInterfaceColor& out);

  bool readColor(const xmlNode* color, UIInterfaceColor& out);

  bool readFont(const xmlNode* element, UIInterfaceFont& font);

  bool readLayoutGuide(const xmlNode* element, UIInterfaceView& view);

  bool readConstraints(const xmlNode* list, UIInterfaceView& view);

  bool readConstraint(const xmlNode* element, UIInterfaceConstraint& constraint);

  // "0.5", or an aspect ratio as Interface Builder writes it, "16:9".
  bool readMultiplier(const xmlNode* element, std::string_view value, double& out);

  // Every constraint's items are views or layout guides of the scene.
  bool checkConstraintItems(const UIInterfaceFile& file);

  static void collectItems(const UIInterfaceView& view, std::set<std::string_view>& items);

  bool checkItems(const UIInterfaceView& view, const std::set<std::string_view>& items);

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

}  // namespace platform::storyboard
