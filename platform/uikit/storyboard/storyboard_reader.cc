#include "platform/uikit/storyboard/storyboard_reader.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/xml_shape.h"
#include "platform/uikit/storyboard/storyboard_reader_internal.h"

namespace platform::storyboard {
namespace {

constexpr std::string_view kStoryboardDocumentType =
    "com.apple.InterfaceBuilder3.CocoaTouch.Storyboard.XIB";
// libxml2's own nesting limit without XML_PARSE_HUGE is 256; views take two levels each
// (the view and its <subviews>), so this leaves room for every storyboard within the
// view bound and keeps the walk's recursion short.
constexpr std::size_t kMaxElementDepth = 2 * kInterfaceFileMaxViewDepth + 16;

// libxml2 checks each attribute of an element against every one before it: 40,000
// attributes on one element take it 2.6 s, 200,000 (2.3 MB, under the size cap) over a
// minute. Interface Builder writes at most some 15 per element and a few tens of thousands
// of elements for the largest storyboards the view and constraint bounds allow.
constexpr std::size_t kMaxAttributesPerElement = 128;
constexpr std::size_t kMaxElements = 100'000;
// Counted before libxml2 reads the document. Its depth is not: libxml2 stops at 256 levels
// itself, and the tree is checked against kMaxElementDepth once read.
constexpr XmlShapeLimits kShapeLimits{.maxElements = kMaxElements,
                                      .maxAttributesPerElement = kMaxAttributesPerElement};

constexpr Named<NSLayoutItemGuide> kControllerLayoutGuides[] = {
    {"top", NSLayoutItemGuide::kTopLayoutGuide},
    {"bottom", NSLayoutItemGuide::kBottomLayoutGuide},
};

}  // namespace

// ---- the document ---------------------------------------------------------------------

bool Reader::readDocument(const xmlNode* root, UIInterfaceFile& file) {
  file_ = &file;
  if (!checkDocumentElement(root)) return false;
  if (!readResources(root)) return false;
  const xmlNode* controller = findInitialController(root);
  if (controller == nullptr) return false;
  if (!readController(controller, file)) return false;
  return checkConstraintItems(file);
}

// ---- steps ----

bool Reader::checkDocumentElement(const xmlNode* root) {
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

bool Reader::readResources(const xmlNode* root) {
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

const xmlNode* Reader::firstElementChild(const xmlNode* element, std::string_view name) {
  for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
    if (isElement(child) && nameOf(child) == name) return child;
  }
  return nullptr;
}

const xmlNode* Reader::findInitialController(const xmlNode* root) {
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
        fail(object, "expected a <viewController>, as a content extension's initial view "
                     "controller is, not a <" + std::string(nameOf(object)) + ">");
        return nullptr;
      }
      return object;
    }
  }
  fail(root, "expected the id of an object that a scene holds", "initialViewController");
  return nullptr;
}

bool Reader::readController(const xmlNode* controller, UIInterfaceFile& file) {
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

bool Reader::readControllerLayoutGuides(const xmlNode* guides, UIInterfaceFile& file) {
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

bool Reader::readConnections(const xmlNode* connections, UIInterfaceFile& file) {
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

bool Reader::readId(const xmlNode* element, std::string& out) {
  auto id = required(element, "id", "Interface Builder's object id, such as \"GcN-lo-r42\"");
  if (!id || !readName(element, "id", *id, out)) return false;
  auto [it, fresh] = ids_.emplace(out, lineOf(element));
  if (!fresh) {
    return fail(element, "expected an id of its own; line " + std::to_string(it->second) +
                             " has the same", "id");
  }
  return true;
}

namespace {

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

// Takes libxml2's own reports while a parse runs on this thread (its error handlers are
// per thread): the encoding and I/O layers report without a parser context, straight to
// standard error ("encoding error : input conversion failed ..."), which no option stops.
// Their first report is kept for the one message the reader gives.
class LibxmlErrorCapture {
 public:
  LibxmlErrorCapture() {
    xmlSetStructuredErrorFunc(this, &LibxmlErrorCapture::structured);
    xmlSetGenericErrorFunc(this, &LibxmlErrorCapture::generic);
  }
  ~LibxmlErrorCapture() {
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlSetGenericErrorFunc(nullptr, nullptr);
  }
  LibxmlErrorCapture(const LibxmlErrorCapture&) = delete;
  LibxmlErrorCapture& operator=(const LibxmlErrorCapture&) = delete;

  // The first report of the encoding or I/O layer, without libxml2's line feed; empty when
  // there was none.
  const std::string& first() const { return first_; }

 private:
  static void structured(void* self, xmlErrorPtr error) {
    auto* capture = static_cast<LibxmlErrorCapture*>(self);
    // Only the layers without a parser context; the parser's own reports are read from
    // the context, which places them.
    if (capture->first_.empty() && error != nullptr && error->message != nullptr &&
        (error->domain == XML_FROM_I18N || error->domain == XML_FROM_IO)) {
      capture->first_ = error->message;
      while (!capture->first_.empty() &&
             (capture->first_.back() == '\n' || capture->first_.back() == ' ')) {
        capture->first_.pop_back();
      }
    }
  }
  // Unstructured reports (none is expected once the structured handler is set) go nowhere.
  static void generic(void*, const char*, ...) {}

  std::string first_;
};

Document parseXML(std::string_view xml, const std::string& name, std::shared_ptr<NSError>* error) {
  if (xml.size() > kStoryboardMaxBytes) {
    setError(error, NSErrorWithFileFault(FileFault::tooLarge(name, kStoryboardMaxBytes)));
    return nullptr;
  }
  const XmlCharacters characters = xmlCharacters(xml);
  if (characters.form == XmlCharacters::Form::kUnreadable) {
    setError(error, NSErrorWithFileFault(FileFault::unexpected(
                        name, {}, "a storyboard in UTF-8 or UTF-16, as Interface Builder writes it",
                        characters.encoding)));
    return nullptr;
  }
  // libxml2 is given the bytes as they are, so that its messages name the places in them;
  // it decodes them as xmlCharacters did.
  switch (const XmlShape shape = scanXmlShape(characters.text(xml), kShapeLimits); shape.verdict) {
    case XmlShape::Verdict::kTooManyElements:
      setError(error, NSErrorWithFileFault(
                          FileFault::unexpected(name, {}, "at most " + std::to_string(kMaxElements) +
                                                              " elements in the document")
                              .at(shape.line)));
      return nullptr;
    case XmlShape::Verdict::kTooManyAttributes:
      setError(error, NSErrorWithFileFault(
                          FileFault::unexpected(name, {},
                                                "an element with at most " +
                                                    std::to_string(kMaxAttributesPerElement) +
                                                    " attributes")
                              .at(shape.line)));
      return nullptr;
    case XmlShape::Verdict::kTooDeep:  // not bounded here: the tree's depth is checked below
    case XmlShape::Verdict::kWithin:
      break;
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
  LibxmlErrorCapture reports;
  Document doc(xmlCtxtReadMemory(context.get(), xml.data(), static_cast<int>(xml.size()),
                                 name.c_str(), nullptr, kOptions));
  if (documentTypeLine != 0) {
    setError(error, NSErrorWithFileFault(
                        FileFault::unexpected(name, "<!DOCTYPE>",
                                              "no document type declaration; a storyboard has "
                                              "none, and its entities are not read")
                            .at(static_cast<std::size_t>(documentTypeLine))));
    return nullptr;
  }
  if (!doc || !context->wellFormed) {
    const xmlError* last = xmlCtxtGetLastError(context.get());
    const int line = last ? last->line : 0;
    const int column = last ? last->int2 : 0;
    // The first report says what went wrong where a later one only says that the parse
    // could not go on ("input conversion failed ..." before "encoder error").
    const std::string message = reports.first().empty() ? parserMessage(last) : reports.first();
    setError(error, NSErrorWithFileFault(FileFault::invalid(
                        name, "XML", static_cast<std::size_t>(std::max(line, 0)),
                        static_cast<std::size_t>(std::max(column, 0)), message)));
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
}  // namespace platform::storyboard

namespace platform {

std::optional<UIInterfaceFile> parseStoryboard(std::string_view xml, std::string_view name,
                                               std::shared_ptr<NSError>* error) {
  const std::string fileName(name);
  storyboard::Document doc = storyboard::parseXML(xml, fileName, error);
  if (!doc) return std::nullopt;
  UIInterfaceFile file;
  file.name = fileName;
  storyboard::Reader reader(fileName);
  if (!reader.readDocument(xmlDocGetRootElement(doc.get()), file)) {
    setError(error, reader.error());
    return std::nullopt;
  }
  return file;
}

std::optional<UIInterfaceFile> readStoryboard(const std::filesystem::path& file,
                                              std::shared_ptr<NSError>* error) {
  const std::string name = file.string();
  const FileBytes text = readRegularFile(file, kStoryboardMaxBytes);
  if (!text.ok()) {
    setError(error, NSErrorWithFileFault(FileFault::unreadable(name, text, kStoryboardMaxBytes)));
    return std::nullopt;
  }
  return parseStoryboard(text.bytes, name, error);
}


}  // namespace platform
