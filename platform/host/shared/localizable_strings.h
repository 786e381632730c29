// File: platform/host/shared/localizable_strings.h
//
// The bundle's Localizable.strings, which gives the text of a notification's localisation
// keys (`title-loc-key`, `subtitle-loc-key`, `loc-key`), and the formatting of that text
// with the keys' argument lists, as the device does before it shows the notification.
//
// Tables: `<CFBundleDevelopmentRegion>.lproj/Localizable.strings`, then
// `Base.lproj/Localizable.strings`; a key is looked up in that order. Each file may be in
// any form Xcode writes: a binary or XML property list (a dictionary of strings), or the
// text form (`"key" = "value";`, comments, UTF-8 or UTF-16 with a byte-order mark). A file
// that cannot be read or parsed is reported in a host message naming the file, the line
// and the column, and counts as absent: the device then shows the keys themselves.
//
// Formats: `%@` takes the next argument, `%n$@` the n-th (from 1), `%%` is one `%`. A
// placeholder without an argument becomes the empty text, so that a format with more
// placeholders than the payload's list never reads beyond it; arguments left over are
// unused. Every other `%` sequence is shown as written: the arguments are texts, so there
// is nothing a number conversion could take.
//
// Callers: both extension drivers, on the host's main thread, before the extension runs.
// A table is immutable once read.
//
// Example:
//   auto strings = readLocalizableStrings(bundle);
//   std::string body = strings.localizedText("NEW_ITEMS", {"3", "garden"});

#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_error.h"

namespace platform {

struct NSExtensionBundle;

// One strings file: key to text.
using NSStringsTable = std::map<std::string, std::string, std::less<>>;

// A strings file is text for people; far beyond this it is not one.
inline constexpr std::size_t kMaximumStringsFileBytes = 16u << 20;

// Parses the bytes of a strings file in any of its forms. Absent with an error
// (NSCocoaErrorDomain) that names `where` and, for the text form, the 1-based line and
// column of the fault.
[[nodiscard]] std::optional<NSStringsTable> parseStringsFile(std::string_view bytes,
                                                             std::string_view where,
                                                             std::shared_ptr<NSError>* error);

// The longest text a format makes. The device shows a few lines of a notification's
// title and body, and APNs delivers at most 4096 bytes of payload; one argument repeated
// by `%1$@` could otherwise make a field of megabytes (20 KB of strings with a 3.9 KB
// argument made 19.5 MB a field) that every later step copies.
inline constexpr std::size_t kMaximumLocalizedTextBytes = 4 * 4096;

// `format` with its placeholders replaced from `arguments` (see the top of this file), cut
// at kMaximumLocalizedTextBytes (at a character's start); `*cut`, when given, says whether
// it was.
[[nodiscard]] std::string formatLocalizedString(std::string_view format,
                                                std::span<const std::string> arguments,
                                                bool* cut = nullptr);

class NSLocalizableStrings {
 public:
  NSLocalizableStrings() = default;
  explicit NSLocalizableStrings(std::vector<NSStringsTable> tables) : tables_(std::move(tables)) {}

  // The text of `key` in the first table that has it; absent when none does.
  [[nodiscard]] std::optional<std::string_view> stringForKey(std::string_view key) const;

  // The text the device shows for a localisation key: the table's text of `key`, or the
  // key itself when no table has it, formatted with `arguments`. A text cut at
  // kMaximumLocalizedTextBytes is noted in a host message.
  [[nodiscard]] std::string localizedText(std::string_view key,
                                          std::span<const std::string> arguments) const;

 private:
  std::vector<NSStringsTable> tables_;  // in lookup order
};

// The bundle's tables. Broken files are reported (writeHostMessage) and skipped.
[[nodiscard]] NSLocalizableStrings readLocalizableStrings(const NSExtensionBundle& bundle);

}  // namespace platform
