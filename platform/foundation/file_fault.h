// File: platform/foundation/file_fault.h
//
// What is wrong with an input file, in the one wording that every reader of the platform
// and of the host uses (notification files, Info.plist, strings tables, storyboards, asset
// catalogues, pictures, result documents): the file, the place in it, and one of a few
// kinds of fault, each always worded the same way.
//
//   kind          the line it makes
//   kUnreadable   FILE: cannot be read: No such file or directory
//                 FILE: cannot be read: it is a FIFO, not a regular file
//   kTooLarge     FILE: cannot be read: it is larger than 4096 bytes (the limit; see ...)
//   kInvalid      FILE:2:10: is not valid JSON (syntax error)
//   kUnexpected   FILE: NSExtension > NSExtensionPrincipalClass: expected a string, not an
//                 integer
//                 FILE:22: <label id="GcN-lo-r42"> lineBreakMode="4": expected one of ...
//   kUnwritable   FILE: cannot be written: Permission denied
//                 DIRECTORY: cannot be made: Permission denied
//
// The place is what the reader knows: a 1-based line and column (JSON, text), a line (XML),
// and/or a path inside the document (a key path, an element and attribute). A reader of
// the framework hands a fault on as an NSError (NSErrorWithFileFault: the description is
// the line, the code Foundation's for the kind); the host hands it on as a HostError
// (platform/host/shared/host_error.h), which adds the exit status.
//
// Example:
//   FileBytes bytes = readRegularFile(path, kCap);
//   if (!bytes.ok()) return fail(FileFault::unreadable(path.string(), bytes, kCap));
//
// Thread contract: plain values and pure functions, any thread.

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/ns_error.h"
#include "platform/foundation/operating_system.h"

namespace platform {

struct JSONParseFailure;

// The system's words for an errno value ("No such file or directory"), as every fault and
// every framework error gives the reason; safe on any thread, unlike strerror.
[[nodiscard]] std::string errnoText(int code);

struct FileFault {
  enum class Kind {
    kUnreadable,  // missing, no permission, not a regular file (a FIFO, a directory), I/O
    kTooLarge,    // more bytes than the reader takes; worded as kUnreadable
    kInvalid,     // not in the file's format at all: not JSON, not XML, not a picture
    kUnexpected,  // in the format, but not what the reader expects there
    kUnwritable,  // an output file that cannot be made or written
  };

  Kind kind = Kind::kUnexpected;
  std::string file;        // as messages name it (a path, or "standard input"); may be empty
  std::size_t line = 0;    // 1-based; 0 when the place has no line
  std::size_t column = 0;  // 1-based; 0 when the place has no column
  std::string within;      // a key path or an element inside the file; empty when none
  std::string what;        // "cannot be read: ...", "is not valid JSON (...)", "expected ..."

  // The one line: "FILE:LINE:COLUMN: WITHIN: WHAT", each part of the place only when known.
  [[nodiscard]] std::string text() const;

  // `file` could not be read into `bytes` (any of FileBytes's failures); `limitNote`, when
  // given, follows the size limit of a file that is too large ("the limit; see --max-...").
  [[nodiscard]] static FileFault unreadable(std::string file, const FileBytes& bytes,
                                            std::size_t maxBytes, std::string_view limitNote = {});
  // `file` cannot be read for `reason` (a system error's text, "there is no such file").
  [[nodiscard]] static FileFault unreadable(std::string file, std::string_view reason);
  // `file` is larger than the `maxBytes` its reader takes.
  [[nodiscard]] static FileFault tooLarge(std::string file, std::size_t maxBytes,
                                          std::string_view limitNote = {});
  // `file` is not `format` ("JSON", "XML", "PNG"); `detail` is the parser's own words.
  [[nodiscard]] static FileFault invalid(std::string file, std::string_view format,
                                         std::size_t line, std::size_t column,
                                         std::string_view detail);
  // The JSON parser stopped: not JSON at all, or nested deeper than `maxDepth` levels.
  [[nodiscard]] static FileFault invalidJSON(std::string file, const JSONParseFailure& failure,
                                             std::size_t maxDepth);
  // At `within`, the file holds `found` where the reader expects `expected`: "expected a
  // string, not an integer". `found` empty: "expected a string".
  [[nodiscard]] static FileFault unexpected(std::string file, std::string within,
                                            std::string_view expected, std::string_view found = {});
  // The key at `within` that the reader needs is not there: "expected a string, but the key
  // is missing".
  [[nodiscard]] static FileFault missing(std::string file, std::string within,
                                         std::string_view expected);
  // An output `file` that cannot be written, for `reason`.
  [[nodiscard]] static FileFault unwritable(std::string file, std::string_view reason);
  // An output `directory` that cannot be made, for `reason`.
  [[nodiscard]] static FileFault unmade(std::string directory, std::string_view reason);

  // The same fault placed at `line` (and `column`), for readers that learn the place after
  // the words.
  [[nodiscard]] FileFault at(std::size_t atLine, std::size_t atColumn = 0) const;
};

// Why `bytes` failed to read, as a kUnreadable fault says it after "cannot be read: ":
// "No such file or directory", "it is a FIFO, not a regular file", "it is larger than N
// bytes". For messages that are about something else than one file (a command-line option).
[[nodiscard]] std::string fileReadFailureReason(const FileBytes& bytes, std::size_t maxBytes);

// How a framework reader hands a fault to its caller: NSCocoaErrorDomain, the code
// NSFileReadNoSuchFileError for a file that cannot be read at all (kUnreadable, kTooLarge),
// NSFileReadCorruptFileError for contents that are not what the file must hold (kInvalid,
// kUnexpected), NSFileWriteUnknownError for kUnwritable; the description is text().
[[nodiscard]] std::shared_ptr<NSError> NSErrorWithFileFault(const FileFault& fault);

}  // namespace platform
