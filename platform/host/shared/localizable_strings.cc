// File: platform/host/shared/localizable_strings.cc

#include "platform/host/shared/localizable_strings.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/foundation/process_context.h"
#include "platform/foundation/wide_text.h"
#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/file_bytes.h"
#include "platform/host/shared/host_message.h"
#include "platform/host/shared/property_list.h"
#include "platform/host/shared/xml_fault_place.h"

namespace platform {
namespace {

std::shared_ptr<NSError> stringsError(FileFault fault) { return NSErrorWithFileFault(fault); }

// Encodes one code point as one to four UTF-8 bytes: the lead byte takes the top bits, each later
// byte six more. U+00E9 becomes C3 A9, as 0xE9 >> 6 is 3 and its low six bits are 0x29. It does
// not look for surrogates, so readQuoted joins or refuses them before it calls this.
void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-16 with its byte-order mark (skipped) to UTF-8. False with `what` set when a unit is
// cut or a surrogate is unpaired.
bool utf16ToUTF8(std::string_view bytes, bool bigEndian, std::string* out, std::string* what) {
  // UTF-16 units are two bytes, so an odd count means that the last one is cut. Refusing it here
  // leaves unpaired surrogates as the one fault the conversion below can meet.
  if (bytes.size() % 2 != 0) {
    *what = "an odd number of bytes";
    return false;
  }
  constexpr std::size_t kByteOrderMark = 2;
  // The converter gets the text without its mark, so the two bytes of the mark are added back in
  // the message to make the place count from the start of the file.
  WideText text =
      wideTextToUTF8(bytes.substr(kByteOrderMark),
                     bigEndian ? WideEncoding::kUTF16BE : WideEncoding::kUTF16LE, BadUnits::kStop);
  if (text.stoppedAt) {
    // With the count even, the one unit that does not decode is a surrogate without its pair.
    *what = "an unpaired surrogate at byte " + std::to_string(kByteOrderMark + *text.stoppedAt);
    return false;
  }
  *out = std::move(text.utf8);
  return true;
}

// The old-style text form: `"key" = "value";` entries (or `"key";`, whose value is the
// key), quoted or bare strings, `/* */` and `//` comments.
class StringsTextParser {
 public:
  StringsTextParser(std::string_view text, std::string_view where) : text_(text), where_(where) {}

  // Reads entries until the text runs out. Space and comments are skipped before each token, and
  // any step that fails has set problem_ before fail() turns it into the error. A fault anywhere
  // drops the entries already read: the caller gets a whole table or none.
  std::optional<NSStringsTable> parse(std::shared_ptr<NSError>* error) {
    NSStringsTable table;
    while (true) {
      if (!skipSpace()) return fail(error);
      // The one place where the end of the text is no fault: between entries. An empty file, or
      // one of comments alone, gives an empty table.
      if (at_ >= text_.size()) return table;
      std::string key;
      if (!readString(&key)) return fail(error);
      if (!skipSpace()) return fail(error);
      std::string value;
      if (peek() == '=') {
        advance();
        if (!skipSpace()) return fail(error);
        if (!readString(&value)) return fail(error);
        if (!skipSpace()) return fail(error);
      } else {
        value = key;
      }
      // peek() gives NUL at the end as well as for a NUL in the text, so the message tests at_ to
      // tell a missing ';' from a wrong character.
      if (peek() != ';') {
        problem_ = at_ >= text_.size() ? "the entry of " + shown(key) + " has no closing ';'"
                                       : "expected ';' after the entry of " + shown(key);
        return fail(error);
      }
      advance();
      // A key that occurs twice keeps its last value; the property-list form does the same.
      table.insert_or_assign(std::move(key), std::move(value));
    }
  }

 private:
  // Quotes file text for a message: at most 40 bytes of it, with control characters as '?', so
  // that a stray newline or a huge key cannot break up or flood the message.
  static std::string shown(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      out += byte < 0x20 || byte == 0x7F ? '?' : text[i];
    }
    if (text.size() > kMaxShown) out += "...";
    return out + "\"";
  }

  static bool isBareCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  // NUL stands for the end of the text. It is no quote, bare character, digit or ';', so the tests
  // on it fail at the end without a bounds check of their own.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // Moves one byte on and keeps the line and column in step, so at_ must not be changed elsewhere.
  // The byte is read unchecked: callers make sure that at_ is before the end. For a two-byte
  // character such as C3 A9 the column moves at C3 and stays at A9.
  void advance() {
    if (text_[at_] == '\n') {
      ++line_;
      column_ = 1;
    } else if ((static_cast<unsigned char>(text_[at_]) & 0xC0) != 0x80) {
      ++column_;  // one column per character, not per byte
    }
    ++at_;
  }

  // Remembers where a comment or quoted string opens. If it never closes, the parser stands at the
  // end of the file, which tells the reader nothing; the opening is the place to report.
  void markStart() {
    startLine_ = line_;
    startColumn_ = column_;
  }

  // Spaces and comments. False at a comment that does not end.
  bool skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        advance();
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
        markStart();
        advance();
        advance();
        while (at_ < text_.size() && !(text_[at_] == '*' && peekAfter() == '/')) advance();
        if (at_ >= text_.size()) {
          problem_ = "a comment that opens here does not end";
          useStart_ = true;
          return false;
        }
        advance();
        advance();
      } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
        while (at_ < text_.size() && text_[at_] != '\n') advance();
      } else {
        break;
      }
    }
    return true;
  }

  char peekAfter() const { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }

  // Appends to `out`, which the caller passes empty, and leaves the parser just behind the string.
  // A bare string needs at least one character, while a quoted one may be empty.
  bool readString(std::string* out) {
    if (at_ >= text_.size()) {
      problem_ = "the file ends where a string was expected";
      return false;
    }
    if (peek() == '"') return readQuoted(out);
    if (!isBareCharacter(peek())) {
      problem_ = std::string("expected a string, found '") +
                 (static_cast<unsigned char>(peek()) < 0x20 ? '?' : peek()) + "'";
      return false;
    }
    while (at_ < text_.size() && isBareCharacter(peek())) {
      *out += peek();
      advance();
    }
    return true;
  }

  // Reads exactly `digits` hexadecimal digits, the highest first. Four of them give at most
  // 0xFFFF, one UTF-16 unit. At the end of the text peek() gives NUL, which is no digit, so a cut
  // escape fails here too.
  bool readHex(std::size_t digits, char32_t* value) {
    *value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = peek();
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) {
        problem_ = "a \\U escape needs four hexadecimal digits";
        return false;
      }
      *value = (*value << 4) | static_cast<char32_t>(digit);
      advance();
    }
    return true;
  }

  // Reads from the opening quote to the closing one and resolves the backslash escapes. A line
  // break inside the quotes is kept as part of the text, so a forgotten quote may swallow later
  // entries before the fault shows.
  bool readQuoted(std::string* out) {
    markStart();
    advance();  // the opening quote
    while (true) {
      if (at_ >= text_.size()) {
        problem_ = "a string that opens here has no closing '\"'";
        useStart_ = true;
        return false;
      }
      const char c = peek();
      if (c == '"') {
        advance();
        return true;
      }
      if (c != '\\') {
        *out += c;
        advance();
        continue;
      }
      advance();
      if (at_ >= text_.size()) continue;  // reported as the unclosed string
      const char escaped = peek();
      switch (escaped) {
        case 'n': *out += '\n'; advance(); break;
        case 't': *out += '\t'; advance(); break;
        case 'r': *out += '\r'; advance(); break;
        case 'a': *out += '\a'; advance(); break;
        case 'b': *out += '\b'; advance(); break;
        case 'f': *out += '\f'; advance(); break;
        case 'v': *out += '\v'; advance(); break;
        case 'U':
        case 'u': {
          advance();
          char32_t unit = 0;
          if (!readHex(4, &unit)) return false;
          if (isHighSurrogate(unit) && peek() == '\\' && (peekAfter() == 'U' || peekAfter() == 'u')) {
            advance();
            advance();
            char32_t low = 0;
            if (!readHex(4, &low)) return false;
            if (!isLowSurrogate(low)) {
              problem_ = "a \\U escape of a high surrogate is not followed by a low one";
              return false;
            }
            // Each surrogate carries ten bits. For \UD83D\UDE00 these are 0x3D and 0x200, so the
            // sum is 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            problem_ = "a \\U escape of an unpaired surrogate";
            return false;
          }
          appendUTF8(*out, unit);
          break;
        }
        default:
          if (escaped >= '0' && escaped <= '7') {
            unsigned value = 0;
            // An octal escape takes one to three digits and leaves the rest as text: \1234 is 1 *
            // 64 + 2 * 8 + 3 = 83, the letter S, followed by a plain 4. The largest, \777, is 511,
            // which appendUTF8 writes as two bytes.
            for (int i = 0; i < 3 && peek() >= '0' && peek() <= '7'; ++i) {
              value = value * 8 + static_cast<unsigned>(peek() - '0');
              advance();
            }
            appendUTF8(*out, static_cast<char32_t>(value));
          } else {
            // \" \\ \' and any other character stand for themselves.
            *out += escaped;
            advance();
          }
          break;
      }
    }
  }

  // Builds the error from problem_ and the place: the remembered opening if useStart_ is set, else
  // where the parser stands. Returning nullopt_t lets parse() fail in one statement.
  std::nullopt_t fail(std::shared_ptr<NSError>* error) {
    const std::size_t line = useStart_ ? startLine_ : line_;
    const std::size_t column = useStart_ ? startColumn_ : column_;
    setError(error, stringsError(FileFault::invalid(std::string(where_), "strings-file text", line,
                                                    column, problem_)));
    return std::nullopt;
  }

  // Both views borrow the caller's bytes, which have to outlive the parser. parseStringsFile uses
  // it as a temporary, within the life of both.
  const std::string_view text_;
  const std::string_view where_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::size_t startLine_ = 1;
  std::size_t startColumn_ = 1;
  // Set just before a failure and never cleared, since the first failure ends the parse.
  bool useStart_ = false;
  std::string problem_;
};

// Parses the XML and binary forms through libplist. The shape is checked before libplist sees the
// data, and the table is built only once the top is known to be a dictionary. Each refusal sets an
// error and gives no table.
std::optional<NSStringsTable> parsePropertyList(std::string_view bytes, std::string_view where,
                                                std::shared_ptr<NSError>* error) {
  const PropertyListShape shape = checkPropertyListShape(bytes);
  if (!shape.within()) {
    setError(error, stringsError(
                        shape.verdict == PropertyListShape::Verdict::kMalformed
                            ? FileFault::invalid(std::string(where),
                                                 "XML or binary property-list data", 0, 0, {})
                            : FileFault::unexpected(std::string(where), {}, shape.expected())
                                  .at(shape.line)));
    return std::nullopt;
  }
  plist_t parsed = nullptr;
  // libplist is given the part that the shape check counted, not the raw bytes. Its length
  // parameter has 32 bits; the 16 MiB limit of readLocalizableStrings is far below that.
  const std::string_view counted = shape.text(bytes);
  plist_from_memory(counted.data(), static_cast<std::uint32_t>(counted.size()), &parsed);
  // The handle takes the tree before any check, so that the returns below need no release of their
  // own.
  PlistHandle root(parsed);
  if (parsed == nullptr) {
    setError(error, stringsError(refusedPropertyListFault(std::string(where), bytes)));
    return std::nullopt;
  }
  if (plist_get_node_type(parsed) != PLIST_DICT) {
    setError(error,
             stringsError(FileFault::unexpected(std::string(where), {}, "a dictionary at the top")));
    return std::nullopt;
  }
  if (holdsNulCharacter(parsed)) {
    setError(error, stringsError(FileFault::unexpected(std::string(where), {},
                                                       "keys and strings without a NUL character")));
    return std::nullopt;
  }
  NSStringsTable table;
  std::optional<std::string> badKey;
  forEachDictionaryItem(parsed, [&](std::string name, plist_t value) {
    // One value that is not a string refuses the whole file. The key is kept for the message,
    // which is made after the walk.
    if (plist_get_node_type(value) != PLIST_STRING) {
      badKey = std::move(name);
      return false;
    }
    std::uint64_t length = 0;
    // The pointer leads into the tree that `root` holds, so the text is copied into the table
    // before the tree goes.
    const char* text = plist_get_string_ptr(value, &length);
    table.insert_or_assign(std::move(name),
                           std::string(text == nullptr ? "" : text, static_cast<std::size_t>(length)));
    return true;
  });
  if (badKey) {
    setError(error, stringsError(FileFault::unexpected(
                        std::string(where), "\"" + badKey->substr(0, 40) + "\"", "a string")));
    return std::nullopt;
  }
  return table;
}

// A text-form file cannot start with '<', which is neither a quote, a bare character nor the start
// of a comment, so this test takes no valid text file away from StringsTextParser.
bool looksLikeXMLPropertyList(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  const std::string_view rest = text.substr(start);
  return rest.starts_with("<?xml") || rest.starts_with("<plist") || rest.starts_with("<!DOCTYPE");
}

}  // namespace

std::optional<NSStringsTable> parseStringsFile(std::string_view bytes, std::string_view where,
                                               std::shared_ptr<NSError>* error) {
  if (bytes.starts_with("bplist")) return parsePropertyList(bytes, where, error);
  // Declared out here because `text` may become a view of it, and that view is used until the last
  // return.
  std::string converted;
  std::string_view text = bytes;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    std::string what;
    // The mark is FE FF in big-endian text and FF FE in little-endian, so its first byte alone
    // gives the order.
    if (!utf16ToUTF8(bytes, bytes[0] == '\xFE', &converted, &what)) {
      setError(error, stringsError(FileFault::invalid(std::string(where), "UTF-16 text", 0, 0, what)));
      return std::nullopt;
    }
    text = converted;
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    // The UTF-8 mark has to go: its bytes are no space and no bare character, so the text parser
    // would refuse the file at its first token.
    text.remove_prefix(3);
  }
  if (looksLikeXMLPropertyList(text)) return parsePropertyList(text, where, error);
  return StringsTextParser(text, where).parse(error);
}

namespace {

// `text` cut to kMaximumLocalizedTextBytes, back to the start of the character the bound
// falls in, if it is longer; whether it was.
bool cutAtBound(std::string& text, bool* cut) {
  if (text.size() <= kMaximumLocalizedTextBytes) return false;
  // The text is longer than the bound, so text[end] exists. If a three-byte character starts at
  // 16383, the bytes at 16384 and 16385 are continuation bytes; `end` steps back to 16383 and the
  // whole character goes.
  std::size_t end = kMaximumLocalizedTextBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  if (cut != nullptr) *cut = true;
  return true;
}

}  // namespace

// One pass over the format, with `i` left on the last character of whatever was consumed so that
// the loop's own step moves past it. Inserted arguments are not scanned again: a '%' inside one
// stays as it is.
std::string formatLocalizedString(std::string_view format, std::span<const std::string> arguments,
                                  bool* cut) {
  std::string out;
  out.reserve(std::min(format.size(), kMaximumLocalizedTextBytes));
  // cutAtBound only ever sets the flag, so it is cleared here first.
  if (cut != nullptr) *cut = false;
  // Numbered placeholders do not move it: "%2$@ %@" with the arguments a and b gives "b a".
  std::size_t next = 0;  // the argument the next %@ takes
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Checked as the text grows, so that it never holds more than one argument past it.
    if (cutAtBound(out, cut)) return out;
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '@') {
      // A %@ beyond the last argument adds nothing but is still consumed, so it does not show in
      // the text.
      if (next < arguments.size()) out += arguments[next];
      ++next;
      ++i;
      continue;
    }
    // %n$@: digits, then "$@".
    std::size_t j = i + 1;
    std::size_t position = 0;
    bool overflow = false;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
      position = position * 10 + static_cast<std::size_t>(format[j] - '0');
      // Once set, the flag stays set: with enough digits `position` can wrap round to a small
      // number, which must not then pick an argument.
      if (position > arguments.size() + 1) overflow = true;  // past every argument anyway
      ++j;
    }
    // For "%2$@" `j` stands on '$' after the digits and `i` moves to the '@'. Arguments count from
    // 1, so "%0$@" is no placeholder and falls through to be shown as written.
    if (j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@' &&
        position >= 1) {
      if (!overflow && position <= arguments.size()) out += arguments[position - 1];
      i = j + 1;
      continue;
    }
    // Only the '%' is added here; the characters after it are copied by the next rounds, so "%d"
    // comes out as "%d".
    out += '%';  // any other sequence is shown as written
  }
  // The bound is checked at the top of each round, so what the last round added still has to be
  // checked here.
  cutAtBound(out, cut);
  return out;
}

// The view points into a table of this object and must not outlive it.
std::optional<std::string_view> NSLocalizableStrings::stringForKey(std::string_view key) const {
  for (const NSStringsTable& table : tables_) {
    if (auto found = table.find(key); found != table.end()) return found->second;
  }
  return std::nullopt;
}

std::string NSLocalizableStrings::localizedText(std::string_view key,
                                                std::span<const std::string> arguments) const {
  bool cut = false;
  // A key that no table has is itself used as the format, so placeholders in it are replaced as
  // well.
  std::string text = formatLocalizedString(stringForKey(key).value_or(key), arguments, &cut);
  if (cut) {
    writeHostMessage("the text of localisation key \"" + std::string(key.substr(0, 40)) +
                     (key.size() > 40 ? "..." : "") + "\" is cut at " +
                     std::to_string(kMaximumLocalizedTextBytes) +
                     " bytes, more than the device shows");
  }
  return text;
}

NSLocalizableStrings readLocalizableStrings(const NSExtensionBundle& bundle) {
  std::vector<std::string> folders;
  // The region comes from the bundle and becomes part of a path, so it is used only if it is a
  // plain file name; otherwise Base.lproj alone is tried.
  if (isPlainFileName(bundle.developmentRegion)) {
    folders.push_back(bundle.developmentRegion + ".lproj");
  }
  folders.emplace_back("Base.lproj");
  std::vector<NSStringsTable> tables;
  for (const std::string& folder : folders) {
    const std::filesystem::path file = bundle.bundleDirectory / folder / "Localizable.strings";
    // A bundle need not have either file, so a missing one is passed over without a message,
    // unlike one that is there but cannot be read.
    if (!os().fileStatus(file).ok()) continue;
    const std::string where = file.string();
    FileBytes input = readFileBytes(file, kMaximumStringsFileBytes, false);
    if (!input.ok()) {
      writeHostMessage(FileFault::unreadable(where, input, kMaximumStringsFileBytes).text() +
                       "; its localisation keys are shown as they are");
      continue;
    }
    std::shared_ptr<NSError> error;
    auto table = parseStringsFile(input.bytes, where, &error);
    if (!table) {
      // parseStringsFile sets the error whenever it gives no table, so it can be used here without
      // a check.
      writeHostMessage(error->localizedDescription() +
                       "; its localisation keys are shown as they are");
      continue;
    }
    // Tables are added in the order of the folders, which makes the development region win over
    // Base for a key that both have.
    tables.push_back(std::move(*table));
  }
  return NSLocalizableStrings(std::move(tables));
}

}  // namespace platform
