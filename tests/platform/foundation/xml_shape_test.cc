/*
 * Holds the scan that bounds an XML document's elements, attributes and depth to counting
 * characters, not bytes. scanXmlShape is first run alone on ASCII text, then xmlCharacters alone
 * on bytes in several encodings. The last test chains the two as a caller would: bytes go into
 * xmlCharacters, its form is checked, and what text() returns is scanned. Wide input is built from
 * UTF-32 literals by the helpers at the top, so one document can be written in either byte order
 * and compared code point by code point.
 */
#include "platform/foundation/xml_shape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace platform {
namespace {

using Verdict = XmlShape::Verdict;
using Form = XmlCharacters::Form;

// `text` (ASCII and characters of the Basic Multilingual Plane, given as UTF-32 code
// points) in units of `width` bytes, in either byte order, with a byte-order mark or not.
std::string wide(std::u32string_view text, std::size_t width, bool bigEndian, bool mark) {
  // Nothing is encoded here beyond splitting a code point into bytes. At width 2 a character above
  // U+FFFF would lose its upper bits, as no surrogate pair is made, while a lone 0xD800 goes
  // through as it is, which the unpaired surrogate case needs.
  std::string out;
  const auto put = [&](char32_t c) {
    for (std::size_t i = 0; i < width; ++i) {
      // For U+2200 at width 2, big-endian shifts by 8 and then 0 and writes 22 00; little-endian
      // shifts by 0 and then 8 and writes 00 22.
      const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
      out += static_cast<char>((c >> shift) & 0xFF);
    }
  };
  // The mark goes through the same function as the text, so it comes out in the text's own byte
  // order: FF FE for little-endian UTF-16, FE FF for big-endian.
  if (mark) put(0xFEFF);
  for (const char32_t c : text) put(c);
  return out;
}
std::string utf16le(std::u32string_view text, bool mark = true) { return wide(text, 2, false, mark); }

// An ASCII text as code points.
std::u32string ascii32(std::string_view text) { return {text.begin(), text.end()}; }

// `count` attributes `a0="" a1="" ...` as UTF-32 code points.
std::u32string attributes(std::size_t count) {
  // Each attribute has a name of its own and a space after it, so the result can follow another
  // attribute and be closed by "/>" directly.
  std::u32string out;
  for (std::size_t i = 0; i < count; ++i) out += ascii32("a" + std::to_string(i) + "=\"\" ");
  return out;
}

// The elements that count as levels where a case uses twoLevels. Others, such as <string/> or <x>,
// leave the depth as it was.
constexpr std::string_view kContainers[] = {"array", "dict"};

// Cases come in pairs around a bound: a count equal to the limit is still within it, and one more
// gives the verdict.
TEST(XmlShapeTest, CountsElementsAttributesAndLevelsAndNamesTheLineOfTheFirstPastTheBound) {
  // Each set names the one bound under test and leaves the other fields at their defaults, so that
  // a verdict points at a single count.
  const XmlShapeLimits three{.maxElements = 3};
  const XmlShapeLimits twoAttributes{.maxAttributesPerElement = 2};
  const XmlShapeLimits oneElement{.maxElements = 1};
  const XmlShapeLimits twoLevels{.maxDepth = 2, .levels = kContainers};
  // No level names here, so <a><b><c> is three levels deep and past the bound of 2. Under
  // twoLevels the same text would have no level at all.
  const XmlShapeLimits twoOfAny{.maxDepth = 2};
  const struct {
    const char* label;
    std::string_view text;
    XmlShapeLimits limits;
    Verdict verdict;
    std::size_t line;
  } kCases[] = {
      {"elements at the bound", "<a>\n<b/>\n<c/></a>", three, Verdict::kWithin, 0},
      // An empty container is a level, as a parser's tree holds it one deeper.
      {"an empty level at the depth", "<dict><array/></dict>", twoLevels, Verdict::kWithin, 0},
      {"an empty level past the depth", "<dict><array>\n<dict/></array></dict>", twoLevels,
       Verdict::kTooDeep, 2},
      {"one element past it", "<a>\n<b/>\n<c/>\n<d/></a>", three, Verdict::kTooManyElements, 4},
      {"end tags are not elements", "<a></a><b></b><c></c>", three, Verdict::kWithin, 0},
      {"attributes at the bound", "<a x=\"1\" y='2'/>", twoAttributes, Verdict::kWithin, 0},
      {"one attribute past it", "<a>\n<b x=\"1\" y='2' z=\"3\"/></a>", twoAttributes,
       Verdict::kTooManyAttributes, 2},
      {"an = inside a value is no attribute", "<a x=\"a=b=c\" y='d=e'/>", twoAttributes,
       Verdict::kWithin, 0},
      {"a > inside a value does not end the tag", "<a x=\">\" y=\"\" z=\"\"/>", twoAttributes,
       Verdict::kTooManyAttributes, 1},
      {"a quote not after = opens no value", "<a \" x=\"\" y=\"\" z=\"\" \"/>", twoAttributes,
       Verdict::kTooManyAttributes, 1},
      // A "<" in a value is an error a parser may read on from: what follows is counted.
      {"a < inside a value ends the tag", "<a x=\"<b y='' z='' w=''/>\"/>", twoAttributes,
       Verdict::kTooManyAttributes, 1},
      {"a < inside a tag ends it", "<a <b/>", oneElement, Verdict::kTooManyElements, 1},
      {"a comment is skipped", "<a><!-- <b/><b/> --></a>", oneElement, Verdict::kWithin, 0},
      {"so is a CDATA section", "<a><![CDATA[<b/><b/>]]></a>", oneElement, Verdict::kWithin, 0},
      {"not before the first element, where it is none", "<![CDATA[<b/>]]><a/>", oneElement,
       Verdict::kTooManyElements, 1},
      {"a declaration is skipped", "<?xml version=\"1.0\"?>\n<a/>", oneElement, Verdict::kWithin,
       0},
      {"to its first >, where a malformed one is given up", "<?xml version=\"1.0\" x>\n<b/> ?><a/>",
       oneElement, Verdict::kTooManyElements, 2},
      {"a processing instruction without a target is none", "<? <b/> ?><a/>", oneElement,
       Verdict::kTooManyElements, 1},
      {"a document type's public name is text",
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist/>",
       oneElement, Verdict::kWithin, 0},
      // libxml2 parses an internal subset even where it refuses the declaration.
      {"its internal subset is counted", "<!DOCTYPE a [\n<b/> ]><a/>", oneElement,
       Verdict::kTooManyElements, 2},
      {"levels at the bound", "<dict><array><string/></array></dict>", twoLevels,
       Verdict::kWithin, 0},
      {"end tags close them", "<dict></dict><dict><array></array></dict>", twoLevels,
       Verdict::kWithin, 0},
      {"one level past it", "<dict>\n<array>\n<x></x>\n<dict>", twoLevels, Verdict::kTooDeep, 4},
      {"other elements are no levels", "<dict><x><y><array/></y></x></dict>", twoLevels,
       Verdict::kWithin, 0},
      {"nor do their end tags close one", "<dict><x></x><array></y><array>", twoLevels,
       Verdict::kTooDeep, 1},
      {"a tag cut short still opens a level", "<array <array <array", twoLevels,
       Verdict::kTooDeep, 1},
      {"without level names every element is one", "<a><b><c></c></b></a>", twoOfAny,
       Verdict::kTooDeep, 1},
      {"an empty element is a level too", "<a><b><c/></b></a>", twoOfAny, Verdict::kTooDeep, 1},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const XmlShape shape = scanXmlShape(test.text, test.limits);
    EXPECT_EQ(shape.verdict, test.verdict);
    // A document within its bounds has no line to name, so the 0 in those rows is not compared.
    if (test.verdict != Verdict::kWithin) {
      EXPECT_EQ(shape.line, test.line);
    }
  }
}

// Three outcomes are told apart: bytes that can be scanned as they are, a text that had to be
// decoded to UTF-8, and one that is refused with the name of its encoding.
TEST(XmlShapeTest, TellsTheEncodingAsLibxml2DoesAndDecodesWhatIsNotAsciiBytes) {
  const std::u32string document = ascii32("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a x=\"1\"/>");
  const std::u32string undeclared = ascii32("<?xml version=\"1.0\"?><a/>");
  // The declared name is chosen apart from the bytes that will carry it, so a row can declare one
  // encoding and be written in another.
  const auto declaring = [](std::string_view encoding) {
    return ascii32("<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?><a/>");
  };
  const struct {
    const char* label;
    std::string bytes;
    Form form;
    // Not compared for kBytes. A declared name is expected in capitals, "Shift_JIS" as
    // "SHIFT_JIS", and a decoded text under the byte order it was read in, so a declared "UCS-4"
    // gives "UCS-4BE".
    std::string_view encoding;
    std::u32string text;  // of a decoded one
  } kCases[] = {
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", Form::kBytes, "", {}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<a/>", Form::kBytes, "", {}},
      {"Latin-1, declared", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a x=\"\xE9\"/>",
       Form::kBytes, "", {}},
      {"UTF-16, little-endian", utf16le(document), Form::kDecoded, "UTF-16LE", document},
      {"UTF-16, big-endian", wide(document, 2, true, true), Form::kDecoded, "UTF-16BE", document},
      {"UTF-16 without a mark", utf16le(document, false), Form::kDecoded, "UTF-16LE", document},
      {"UTF-16BE without a mark", wide(document, 2, true, false), Form::kDecoded, "UTF-16BE",
       document},
      {"UTF-16 declared UTF-8, which libxml2 reads as UTF-16", utf16le(declaring("UTF-8")),
       Form::kDecoded, "UTF-16LE", declaring("UTF-8")},
      {"UTF-16 declaring its byte order", utf16le(declaring("utf-16le")), Form::kDecoded,
       "UTF-16LE", declaring("utf-16le")},
      {"UTF-32, big-endian", wide(declaring("UCS-4"), 4, true, false), Form::kDecoded, "UCS-4BE",
       declaring("UCS-4")},
      {"UTF-32, little-endian", wide(undeclared, 4, false, false), Form::kDecoded, "UCS-4LE",
       undeclared},
      {"a character outside ASCII", utf16le(U"<a x=\"\u2200\u00E9\"/>"), Form::kDecoded,
       "UTF-16LE", U"<a x=\"\u2200\u00E9\"/>"},
      // A unit that does not decode is one character, so the rest is still counted.
      {"an unpaired surrogate", utf16le(U"<a x=\"\xD800\" y=\"\"/>"), Form::kDecoded,
       "UTF-16LE", U"<a x=\"\uFFFD\" y=\"\"/>"},
      {"a unit cut short", utf16le(U"<a/>") + "<", Form::kDecoded, "UTF-16LE", U"<a/>\uFFFD"},
      {"EBCDIC", std::string("\x4C\x6F\xA7\x94\x40\xA5\x85\x99", 8), Form::kUnreadable, "EBCDIC",
       {}},
      {"another encoding declared", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>",
       Form::kUnreadable, "SHIFT_JIS", {}},
      {"declared in a malformed declaration, which libxml2 still reads",
       "<?xml encoding=\"EBCDIC-US\"?><a/>", Form::kUnreadable, "EBCDIC-US", {}},
      {"named after the declaration's first >", "<?xml version=\"1.0\" x> encoding=\"EBCDIC-US\"?><a/>",
       Form::kBytes, "", {}},
      // Where libxml2 would switch converters part way through the document, the rest
      // would read as other characters than the start.
      {"UTF-16 declaring the other byte order", utf16le(declaring("UTF-16BE")),
       Form::kUnreadable, "UTF-16BE", {}},
      {"UTF-16 declaring Latin-1", utf16le(declaring("ISO-8859-1")), Form::kUnreadable,
       "ISO-8859-1", {}},
      {"ASCII declaring UTF-16LE", "<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><a/>",
       Form::kUnreadable, "UTF-16LE", {}},
      {"big-endian UTF-32 declared UTF-32, little-endian without a mark",
       wide(declaring("UTF-32"), 4, true, false), Form::kUnreadable, "UTF-32", {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const XmlCharacters characters = xmlCharacters(test.bytes);
    EXPECT_EQ(characters.form, test.form);
    // For this form text() has to give back the very bytes it was handed, a UTF-8 mark included.
    // There is no encoding name or decoded text to compare, so the row ends here.
    if (test.form == Form::kBytes) {
      EXPECT_EQ(characters.text(test.bytes), test.bytes);
      continue;
    }
    EXPECT_EQ(characters.encoding, test.encoding);
    if (test.form == Form::kDecoded) {
      std::u32string decoded;
      // The expected text is compared as code points, decoded here without iconv.
      for (std::size_t i = 0; i < characters.utf8.size();) {
        // Plain char may be signed, and then a lead byte such as 0xE2 would be negative and pass
        // for ASCII in the comparisons below.
        const auto lead = static_cast<unsigned char>(characters.utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the lead byte's payload bits. For "∀", E2 88 80, the length is 3 and the
        // mask 0x0F, which leaves 2; the loop makes that 0x88 and then 0x2200. An ASCII byte is
        // taken whole, since a shift by 1 would cut 0x61 to 0x21.
        auto c = static_cast<char32_t>(length == 1 ? lead : lead & (0x7Fu >> length));
        // The second condition stops a sequence cut short at the end of the text from being read
        // past it.
        for (std::size_t k = 1; k < length && i + k < characters.utf8.size(); ++k) {
          c = (c << 6) | (static_cast<unsigned char>(characters.utf8[i + k]) & 0x3F);
        }
        decoded += c;
        i += length;
      }
      // The expected text has no U+FEFF even where the bytes began with one, so this also shows
      // that the mark is dropped in decoding.
      EXPECT_EQ(decoded, test.text);
    }
  }
}

// A count on the bytes, with the NULs of UTF-16 dropped, takes the byte 0x22 of "∀"
// (U+2200) for a quote and the byte 0x3E of U+3E00 for the tag's end, and sees none of
// the attributes after it.
TEST(XmlShapeTest, ACodeUnitWhoseByteIsMarkupIsOneCharacterNotMarkup) {
  // The attribute rows are reckoned with x counted: 300 more make 301, past 128, and 127 more make
  // exactly 128, which is still within.
  const XmlShapeLimits limits{.maxElements = 100, .maxAttributesPerElement = 128};
  const struct {
    const char* label;
    std::u32string document;
    Verdict verdict;
  } kCases[] = {
      {"∀ in the first value, 300 attributes after it",
       U"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>\n<b x=\"\u2200\" " + attributes(300) + U"/></a>",
       Verdict::kTooManyAttributes},
      {"U+3E00 in the first value", U"<a>\n<b x=\"\u3E00\" " + attributes(300) + U"/></a>",
       Verdict::kTooManyAttributes},
      {"∀ in a value before many elements", U"<a>\n<b x=\"\u2200\"/>" + [] {
         // With <a> and <b> the hundred <c/> make 102 elements, two past the bound.
         std::u32string many;
         for (int i = 0; i < 100; ++i) many += U"<c/>";
         return many;
       }() + U"</a>",
       Verdict::kTooManyElements},
      {"127 attributes besides the first", U"<a>\n<b x=\"\u2200\" " + attributes(127) + U"/></a>",
       Verdict::kWithin},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    // The byte that looks like markup comes second in little-endian and first in big-endian, and
    // the verdict must be the same for both.
    for (const bool bigEndian : {false, true}) {
      const std::string bytes = wide(test.document, 2, bigEndian, true);
      const XmlCharacters characters = xmlCharacters(bytes);
      // Ends the test at once, because the shape of a text that was not decoded would say nothing
      // about the case.
      ASSERT_EQ(characters.form, Form::kDecoded);
      const XmlShape shape = scanXmlShape(characters.text(bytes), limits);
      EXPECT_EQ(shape.verdict, test.verdict) << (bigEndian ? "big-endian" : "little-endian");
      if (test.verdict != Verdict::kWithin) {
        // <b> and whatever follows it share one line, the second of the document, or the third
        // where an XML declaration takes the first.
        EXPECT_EQ(shape.line, test.document.starts_with(U"<?") ? 3u : 2u);
      }
    }
  }
}

}  // namespace
}  // namespace platform
