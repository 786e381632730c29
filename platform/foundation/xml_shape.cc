// File: platform/foundation/xml_shape.cc

#include "platform/foundation/xml_shape.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <vector>

#include "platform/foundation/wide_text.h"

namespace platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool isNameCharacter(char c) {
  return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.' ||
         c == '-';
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

enum class Detected { kBytes, kUTF16LE, kUTF16BE, kUCS4BE, kUCS4LE, kEBCDIC };

struct Detection {
  Detected form = Detected::kBytes;
  std::size_t byteOrderMark = 0;  // bytes of it to skip
};

// libxml2's own detection (xmlDetectCharEncoding): four bytes that can only begin an XML
// document in one encoding, then the byte-order marks. Anything else is read as UTF-8.
Detection detect(std::string_view bytes) {
  const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
  using namespace std::string_view_literals;
  if (starts("\0\0\0<"sv)) return {Detected::kUCS4BE, 0};
  if (starts("<\0\0\0"sv)) return {Detected::kUCS4LE, 0};
  if (starts("\x4C\x6F\xA7\x94"sv)) return {Detected::kEBCDIC, 0};
  if (starts("<\0?\0"sv)) return {Detected::kUTF16LE, 0};
  if (starts("\0<\0?"sv)) return {Detected::kUTF16BE, 0};
  if (starts("\xEF\xBB\xBF"sv)) return {Detected::kBytes, 3};
  if (starts("\xFE\xFF"sv)) return {Detected::kUTF16BE, 2};
  if (starts("\xFF\xFE"sv)) return {Detected::kUTF16LE, 2};
  return {};
}

struct WideForm {
  WideEncoding encoding;
  const char* name;
  // Declared names that libxml2 reads the same way as the detected form.
  std::span<const std::string_view> sameAs;
};

constexpr std::string_view kSameAsUTF16LE[] = {"UTF-16LE"};
constexpr std::string_view kSameAsUTF16BE[] = {"UTF-16BE"};
constexpr std::string_view kSameAsUCS4BE[] = {"UTF-32BE", "UCS-4", "UCS-4BE", "UCS4",
                                              "ISO-10646-UCS-4"};
// glibc's "UTF-32" without a byte-order mark is little-endian.
constexpr std::string_view kSameAsUCS4LE[] = {"UTF-32LE", "UCS-4LE", "UTF-32"};

const WideForm& wideForm(Detected form) {
  // UTF-32 is decoded strictly (a unit past U+10FFFF is U+FFFD), where libxml2's UCS-4
  // converter makes other non-ASCII bytes of it: neither is markup.
  static constexpr WideForm kUTF16LE{WideEncoding::kUTF16LE, "UTF-16LE", kSameAsUTF16LE};
  static constexpr WideForm kUTF16BE{WideEncoding::kUTF16BE, "UTF-16BE", kSameAsUTF16BE};
  static constexpr WideForm kUCS4BE{WideEncoding::kUTF32BE, "UCS-4BE", kSameAsUCS4BE};
  static constexpr WideForm kUCS4LE{WideEncoding::kUTF32LE, "UCS-4LE", kSameAsUCS4LE};
  switch (form) {
    case Detected::kUTF16LE:
      return kUTF16LE;
    case Detected::kUTF16BE:
      return kUTF16BE;
    case Detected::kUCS4BE:
      return kUCS4BE;
    default:
      return kUCS4LE;
  }
}

// Every encoding name that the XML declaration at the start of `text` could hand libxml2,
// upper-cased: each `encoding = "NAME"` up to the declaration's first ">" (libxml2 reads
// the name even where the declaration is malformed before it, and gives up at the first
// ">" after an error).
std::vector<std::string> declaredEncodings(std::string_view text) {
  std::vector<std::string> names;
  if (text.size() < 6 || !text.starts_with("<?xml") || !isBlank(text[5])) return names;
  const std::string_view declaration = text.substr(0, text.find('>'));
  for (std::size_t key = declaration.find("encoding"); key != std::string_view::npos;
       key = declaration.find("encoding", key + 1)) {
    std::size_t at = key + 8;
    while (at < declaration.size() && isBlank(declaration[at])) ++at;
    if (at >= declaration.size() || declaration[at] != '=') continue;
    ++at;
    while (at < declaration.size() && isBlank(declaration[at])) ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) continue;
    const char quote = declaration[at++];
    const std::size_t start = at;
    if (at >= declaration.size() || std::isalpha(static_cast<unsigned char>(declaration[at])) == 0) {
      continue;
    }
    while (at < declaration.size() &&
           (std::isalnum(static_cast<unsigned char>(declaration[at])) != 0 ||
            declaration[at] == '.' || declaration[at] == '_' || declaration[at] == '-')) {
      ++at;
    }
    if (at < declaration.size() && declaration[at] == quote) {
      names.push_back(upperCase(declaration.substr(start, at - start)));
    }
  }
  return names;
}

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Names libxml2 reads without switching converters: it handles UTF-8 itself and takes
// "UTF-16" for the byte order it already found.
constexpr std::string_view kNoSwitch[] = {"UTF-8", "UTF8", "UTF-16", "UTF16"};
// ASCII-compatible encodings whose every non-ASCII byte is a character of its own or part
// of one, so that markup is the same bytes.
constexpr std::string_view kAsciiCompatible[] = {"US-ASCII", "ASCII", "ISO-8859-1",
                                                "ISO-LATIN-1", "LATIN1"};

// Counts '\n' up to a position, moving forward only.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::size_t at(std::size_t position) {
    const std::size_t end = std::min(position, text_.size());
    if (end > counted_) {
      line_ += static_cast<std::size_t>(
          std::count(text_.begin() + static_cast<std::ptrdiff_t>(counted_),
                     text_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
      counted_ = end;
    }
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

XmlCharacters xmlCharacters(std::string_view bytes) {
  XmlCharacters out;
  const Detection detection = detect(bytes);
  if (detection.form == Detected::kEBCDIC) {
    out.form = XmlCharacters::Form::kUnreadable;
    out.encoding = "EBCDIC";
    return out;
  }
  if (detection.form == Detected::kBytes) {
    for (std::string& name : declaredEncodings(bytes.substr(detection.byteOrderMark))) {
      if (isOneOf(name, kNoSwitch) || isOneOf(name, kAsciiCompatible)) continue;
      out.form = XmlCharacters::Form::kUnreadable;
      out.encoding = std::move(name);
      return out;
    }
    return out;
  }
  const WideForm& form = wideForm(detection.form);
  std::string text =
      wideTextToUTF8(bytes.substr(detection.byteOrderMark), form.encoding, BadUnits::kReplace)
          .utf8;
  for (std::string& name : declaredEncodings(text)) {
    if (isOneOf(name, kNoSwitch) || isOneOf(name, form.sameAs)) continue;
    out.form = XmlCharacters::Form::kUnreadable;
    out.encoding = std::move(name);
    return out;
  }
  out.form = XmlCharacters::Form::kDecoded;
  out.utf8 = std::move(text);
  out.encoding = form.name;
  return out;
}

XmlShape scanXmlShape(std::string_view text, const XmlShapeLimits& limits) {
  const std::size_t size = text.size();
  LineCounter lines(text);
  const auto isLevel = [&](std::string_view name) {
    return limits.levels.empty() ||
           std::find(limits.levels.begin(), limits.levels.end(), name) != limits.levels.end();
  };
  const auto skipPast = [&](std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? size : found + end.size();
  };
  const auto nameEnd = [&](std::size_t from) {
    while (from < size && isNameCharacter(text[from])) ++from;
    return from;
  };
  std::size_t elements = 0;
  std::size_t depth = 0;
  bool inContent = false;  // past the first start tag, where a CDATA section can open
  std::size_t at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      at = skipPast(at + 4, "-->");
    } else if (inContent && rest.starts_with("<![CDATA[")) {
      at = skipPast(at + 9, "]]>");
    } else if (rest.starts_with("<?")) {
      // A processing instruction (or the declaration) ends at "?>", but a malformed
      // declaration is given up at its first ">", and one without a target is not one.
      at = rest.size() > 2 && isNameStart(rest[2]) ? skipPast(at + 2, ">") : at + 2;
    } else if (rest.starts_with("<!")) {
      // A document type (whose internal subset libxml2 parses even when it refuses the
      // declaration) or markup that opens nothing: what follows is counted as any text is.
      at += 2;
    } else if (rest.starts_with("</")) {
      // Only an end tag a parser cannot misread closes a level: a name, blanks, ">".
      const std::size_t end = nameEnd(at + 2);
      std::size_t after = end;
      while (after < size && isBlank(text[after])) ++after;
      if (end > at + 2 && after < size && text[after] == '>' && depth > 0 &&
          isLevel(text.substr(at + 2, end - at - 2))) {
        --depth;
      }
      const std::size_t close = text.find_first_of("<>", end);
      at = close == std::string_view::npos ? size : text[close] == '>' ? close + 1 : close;
    } else {
      const std::size_t tag = at;
      inContent = true;
      if (++elements > limits.maxElements) return {XmlShape::Verdict::kTooManyElements, lines.at(tag)};
      const std::size_t nameStop = nameEnd(at + 1);
      const std::string_view name = text.substr(at + 1, nameStop - at - 1);
      // The tag's end: its ">", or a "<" that starts the next markup (inside an attribute
      // value too, where a parser that reports it may read on from there). An attribute
      // is an "=" outside a value; a quote opens a value only after one.
      std::size_t attributes = 0;
      bool selfClosing = false;
      std::size_t i = nameStop;
      while (i < size) {
        const char c = text[i];
        if (c == '>') {
          selfClosing = text[i - 1] == '/';
          ++i;
          break;
        }
        if (c == '<') break;
        ++i;
        if (c != '=') continue;
        if (++attributes > limits.maxAttributesPerElement) {
          return {XmlShape::Verdict::kTooManyAttributes, lines.at(tag)};
        }
        while (i < size && isBlank(text[i])) ++i;
        if (i < size && (text[i] == '"' || text[i] == '\'')) {
          const std::size_t close = text.find_first_of(text[i] == '"' ? "\"<" : "'<", i + 1);
          if (close == std::string_view::npos) {
            i = size;
          } else {
            i = text[close] == '<' ? close : close + 1;
          }
        }
      }
      // An empty element (<dict/>) is a level too, one that ends where it starts.
      if (isLevel(name)) {
        if (depth + 1 > limits.maxDepth) return {XmlShape::Verdict::kTooDeep, lines.at(tag)};
        if (!selfClosing) ++depth;
      }
      at = i;
    }
  }
  return {};
}

}  // namespace platform
