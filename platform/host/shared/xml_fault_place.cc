#include "platform/host/shared/xml_fault_place.h"

#include <dlfcn.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <utility>

#include "platform/foundation/xml_shape.h"

namespace platform {
namespace {

constexpr std::size_t kMaximumPlacedAttributes = 128;

// The few functions of libxml2 that the search calls, looked up once.
struct Libxml {
  decltype(&xmlNewParserCtxt) newParserCtxt = nullptr;
  decltype(&xmlFreeParserCtxt) freeParserCtxt = nullptr;
  decltype(&xmlCtxtReadMemory) ctxtReadMemory = nullptr;
  decltype(&xmlFreeDoc) freeDoc = nullptr;
  decltype(&xmlSetStructuredErrorFunc) setStructuredErrorFunc = nullptr;

  bool loaded() const {
    return newParserCtxt && freeParserCtxt && ctxtReadMemory && freeDoc && setStructuredErrorFunc;
  }
};

template <typename Function>
void find(void* library, const char* name, Function& slot) {
  slot = reinterpret_cast<Function>(::dlsym(library, name));
}

// Null when the library or one of its functions cannot be found.
const Libxml* libxml() {
  static const Libxml functions = [] {
    Libxml found;
    // Kept open for the process: the search may run again, and the content program has the
    // library loaded anyway.
    void* library = ::dlopen("libxml2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return found;
    find(library, "xmlNewParserCtxt", found.newParserCtxt);
    find(library, "xmlFreeParserCtxt", found.freeParserCtxt);
    find(library, "xmlCtxtReadMemory", found.ctxtReadMemory);
    find(library, "xmlFreeDoc", found.freeDoc);
    find(library, "xmlSetStructuredErrorFunc", found.setStructuredErrorFunc);
    return found;
  }();
  return functions.loaded() ? &functions : nullptr;
}

// Keeps the first report with a line, so that nothing reaches standard error and the
// place is where the parse first went wrong (a later report only says it could not go on).
struct FirstReport {
  std::optional<XMLFaultPlace> place;

  static void capture(void* self, xmlErrorPtr error) {
    auto* report = static_cast<FirstReport*>(self);
    if (report->place || error == nullptr || error->line <= 0) return;
    XMLFaultPlace place;
    place.line = static_cast<std::size_t>(error->line);
    place.column = error->int2 > 0 ? static_cast<std::size_t>(error->int2) : 0;
    place.message = error->message != nullptr ? error->message : "not well-formed";
    while (!place.message.empty() &&
           (place.message.back() == '\n' || place.message.back() == ' ')) {
      place.message.pop_back();
    }
    report->place = std::move(place);
  }
};

}  // namespace

FileFault refusedPropertyListFault(std::string file, std::string_view bytes) {
  if (std::optional<XMLFaultPlace> place = findXMLFaultPlace(bytes)) {
    return FileFault::invalid(std::move(file), "XML", place->line, place->column, place->message);
  }
  return FileFault::invalid(std::move(file), "XML or binary property-list data", 0, 0, {});
}

std::optional<XMLFaultPlace> findXMLFaultPlace(std::string_view text) {
  // Only a text that begins as XML does (after a byte-order mark and blanks) is placed: an
  // empty file or one of plain words is no XML at all, not XML broken at its first byte.
  std::string_view start = text;
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  const std::size_t first = start.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || start[first] != '<' ||
      text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  // libxml2 checks each attribute of an element against every one before it: a list that
  // libplist refused (which holds no attribute bound) is placed only when its attributes
  // are as few as the storyboard reader's bound lets libxml2 see, so that 100,000 on one
  // element do not take libxml2 seconds (an Info.plist) or minutes (a strings table).
  const XmlCharacters characters = xmlCharacters(text);
  if (characters.form == XmlCharacters::Form::kUnreadable ||
      !scanXmlShape(characters.text(text), {.maxAttributesPerElement = kMaximumPlacedAttributes})
           .within()) {
    return std::nullopt;
  }
  const Libxml* functions = libxml();
  if (functions == nullptr) return std::nullopt;
  xmlParserCtxtPtr context = functions->newParserCtxt();
  if (context == nullptr) return std::nullopt;
  FirstReport report;
  functions->setStructuredErrorFunc(&report, &FirstReport::capture);
  // No network, no document type read, no entity substitution (XML_PARSE_NOENT left out on
  // purpose): the DOCTYPE Xcode writes names a DTD on the web, which is never fetched.
  constexpr int kOptions =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
  xmlDocPtr document = functions->ctxtReadMemory(context, text.data(), static_cast<int>(text.size()),
                                                 nullptr, nullptr, kOptions);
  const bool wellFormed = document != nullptr && context->wellFormed != 0;
  functions->setStructuredErrorFunc(nullptr, nullptr);
  if (document != nullptr) functions->freeDoc(document);
  functions->freeParserCtxt(context);
  if (wellFormed) return std::nullopt;
  return report.place;
}

}  // namespace platform
