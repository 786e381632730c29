// Fuzz target: the bounded XML scan (xmlCharacters, then scanXmlShape) that runs before
// libxml2 or libplist is given a document, on any bytes.
//
// Properties: the scan ends on every input in time linear in its bytes; a bound it reports
// names a line of the document; and what it lets through, libxml2 (reading the bytes as
// they are, as the storyboard reader gives them, and in recovery mode, so that it reports
// every element it reads on to after an error) reads as no more elements and no more
// attributes on one element than the scan counted. The limits are small, so that inputs of
// a few hundred bytes reach them. Depth is the property-list reader's bound alone, and
// libplist is its judge (plist_shape_fuzz.cc); libxml2 bounds its own nesting.

#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/xml_shape.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

constexpr platform::XmlShapeLimits kLimits{.maxElements = 64, .maxAttributesPerElement = 8};

struct Seen {
  std::size_t elements = 0;
  std::size_t attributes = 0;  // the most on one element
};

void startElement(void* context, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int attributes, int, const xmlChar**) {
  auto* seen = static_cast<Seen*>(static_cast<xmlParserCtxt*>(context)->_private);
  ++seen->elements;
  seen->attributes = std::max(seen->attributes, static_cast<std::size_t>(attributes));
}

// As the storyboard reader does: the parse stops at a document type declaration.
void stopAtDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void ignore(void*, const char*, ...) {}
void ignoreStructured(void*, xmlErrorPtr) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::XmlCharacters characters = platform::xmlCharacters(bytes);
  if (characters.form == platform::XmlCharacters::Form::kUnreadable) {
    fuzzCheck(!characters.encoding.empty(), "an unreadable document names its encoding");
    return 0;
  }
  const std::string_view text = characters.text(bytes);
  const platform::XmlShape shape = platform::scanXmlShape(text, kLimits);
  if (!shape.within()) {
    fuzzCheck(shape.line >= 1 &&
                  shape.line <= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
              "a bound passed names a line of the document");
    return 0;
  }

  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  xmlSetGenericErrorFunc(nullptr, ignore);
  xmlSetStructuredErrorFunc(nullptr, ignoreStructured);
  xmlSAXHandler handler{};
  xmlSAXVersion(&handler, 2);
  handler.startElementNs = startElement;
  handler.endElementNs = nullptr;
  handler.internalSubset = stopAtDocumentType;
  handler.characters = nullptr;
  handler.ignorableWhitespace = nullptr;
  handler.warning = nullptr;
  handler.error = nullptr;
  handler.fatalError = nullptr;
  handler.serror = nullptr;
  Seen seen;
  xmlParserCtxt* context = xmlNewParserCtxt();
  if (context == nullptr) return 0;
  xmlFree(context->sax);
  context->sax = static_cast<xmlSAXHandler*>(xmlMalloc(sizeof(xmlSAXHandler)));
  *context->sax = handler;
  context->_private = &seen;
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                           XML_PARSE_BIG_LINES | XML_PARSE_RECOVER;
  xmlDoc* doc = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), "fuzz.xml",
                                  nullptr, kOptions);
  if (doc != nullptr) xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  xmlSetGenericErrorFunc(nullptr, nullptr);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  fuzzCheck(seen.elements <= kLimits.maxElements, "libxml2 reads no more elements than counted");
  fuzzCheck(seen.attributes <= kLimits.maxAttributesPerElement,
            "libxml2 reads no more attributes on one element than counted");
  return 0;
}
