/*
 * Builds FileFault values and words them, without touching the disk or keeping state. Each factory
 * composes `what` from a fixed phrase and the caller's details and ends in make(), directly or
 * through another factory; the place and `within` are filled in afterwards. text() joins the parts
 * only when asked, so at() can still move a fault before it is printed. NSErrorWithFileFault is
 * the last step, turning the kind into a code and the parts into the description.
 */
#include "platform/foundation/file_fault.h"

#include <system_error>

#include "platform/foundation/json_document.h"

namespace platform {

std::string errnoText(int code) { return std::generic_category().message(code); }

namespace {

// Foundation's NSFileWriteUnknownError.
constexpr long kFileWriteUnknownError = 512;

// Shared by tooLarge and fileReadFailureReason, so both word the limit alike. With 4096 and "the
// limit" it gives "it is larger than 4096 bytes (the limit)"; an empty note leaves no brackets.
std::string limitText(std::size_t maxBytes, std::string_view limitNote) {
  std::string text = "it is larger than " + std::to_string(maxBytes) + " bytes";
  if (!limitNote.empty()) {
    text += " (";
    text += limitNote;
    text += ')';
  }
  return text;
}

// Leaves line, column and `within` at their defaults, which text() skips.
FileFault make(FileFault::Kind kind, std::string file, std::string what) {
  FileFault fault;
  fault.kind = kind;
  fault.file = std::move(file);
  fault.what = std::move(what);
  return fault;
}

}  // namespace

std::string FileFault::text() const {
  // "FILE:LINE:COLUMN", as compilers print a place; without a file, "LINE:COLUMN".
  std::string out = file;
  if (line != 0) {
    if (!out.empty()) out += ':';
    out += std::to_string(line);
    if (column != 0) out += ':' + std::to_string(column);
  }
  for (const std::string* part : {&within, &what}) {
    if (part->empty()) continue;
    // The separator needs something before it, so a fault without file or line starts straight
    // with its words.
    if (!out.empty()) out += ": ";
    out += *part;
  }
  return out;
}

std::string fileReadFailureReason(const FileBytes& bytes, std::size_t maxBytes) {
  // Tested first, so this reason wins over an errno, and an errno over the size. The generic text
  // has its own case because the pattern below would say "not a regular file" twice.
  if (!bytes.notRegular.empty()) {
    return bytes.notRegular == "not a regular file"
               ? "it is not a regular file"
               : "it is " + bytes.notRegular + ", not a regular file";
  }
  if (bytes.error != 0) return errnoText(bytes.error);
  if (bytes.tooLarge) return limitText(maxBytes, {});
  // Reached only when `bytes` records none of the three failures, so call this after a failed
  // read.
  return "it was read";
}

FileFault FileFault::unreadable(std::string file, const FileBytes& bytes, std::size_t maxBytes,
                                std::string_view limitNote) {
  // The same precedence as in fileReadFailureReason, so kind and words agree; `limitNote` matters
  // only on this path.
  if (bytes.tooLarge && bytes.error == 0 && bytes.notRegular.empty()) {
    return tooLarge(std::move(file), maxBytes, limitNote);
  }
  return unreadable(std::move(file), fileReadFailureReason(bytes, maxBytes));
}

FileFault FileFault::unreadable(std::string file, std::string_view reason) {
  return make(Kind::kUnreadable, std::move(file), "cannot be read: " + std::string(reason));
}

FileFault FileFault::tooLarge(std::string file, std::size_t maxBytes, std::string_view limitNote) {
  return make(Kind::kTooLarge, std::move(file),
              "cannot be read: " + limitText(maxBytes, limitNote));
}

FileFault FileFault::invalid(std::string file, std::string_view format, std::size_t line,
                             std::size_t column, std::string_view detail) {
  std::string what = "is not valid " + std::string(format);
  if (!detail.empty()) what += " (" + std::string(detail) + ")";
  FileFault fault = make(Kind::kInvalid, std::move(file), std::move(what));
  fault.line = line;
  // Keeps the rule that a column never stands without a line; at() does the same.
  fault.column = line != 0 ? column : 0;
  return fault;
}

FileFault FileFault::invalidJSON(std::string file, const JSONParseFailure& failure,
                                 std::size_t maxDepth) {
  // Text nested too deeply may still be JSON, so it becomes kUnexpected, not kInvalid.
  // unexpected() takes no place, hence the at() afterwards.
  if (failure.tooDeep) {
    FileFault fault = unexpected(
        std::move(file), {}, "JSON nested at most " + std::to_string(maxDepth) + " levels deep");
    return fault.at(failure.position.line, failure.position.column);
  }
  return invalid(std::move(file), "JSON", failure.position.line, failure.position.column,
                 failure.message);
}

FileFault FileFault::unexpected(std::string file, std::string within, std::string_view expected,
                                std::string_view found) {
  std::string what = "expected " + std::string(expected);
  if (!found.empty()) what += ", not " + std::string(found);
  FileFault fault = make(Kind::kUnexpected, std::move(file), std::move(what));
  fault.within = std::move(within);
  return fault;
}

FileFault FileFault::missing(std::string file, std::string within, std::string_view expected) {
  // Shares kUnexpected with a wrong value, so both get the same NSError code.
  FileFault fault = make(Kind::kUnexpected, std::move(file),
                         "expected " + std::string(expected) + ", but the key is missing");
  fault.within = std::move(within);
  return fault;
}

FileFault FileFault::unwritable(std::string file, std::string_view reason) {
  return make(Kind::kUnwritable, std::move(file), "cannot be written: " + std::string(reason));
}

FileFault FileFault::unmade(std::string directory, std::string_view reason) {
  return make(Kind::kUnwritable, std::move(directory), "cannot be made: " + std::string(reason));
}

FileFault FileFault::at(std::size_t atLine, std::size_t atColumn) const {
  FileFault fault = *this;
  fault.line = atLine;
  fault.column = atLine != 0 ? atColumn : 0;
  return fault;
}

std::shared_ptr<NSError> NSErrorWithFileFault(const FileFault& fault) {
  // The switch has no default label, so compilers that check enum switches can point out a new
  // kind; this value covers one that matches no case.
  long code = NSFileReadCorruptFileError;
  switch (fault.kind) {
    case FileFault::Kind::kUnreadable:
    case FileFault::Kind::kTooLarge:
      code = NSFileReadNoSuchFileError;
      break;
    case FileFault::Kind::kInvalid:
    case FileFault::Kind::kUnexpected:
      code = NSFileReadCorruptFileError;
      break;
    case FileFault::Kind::kUnwritable:
      code = kFileWriteUnknownError;
      break;
  }
  return NSError::errorWithDomain(NSCocoaErrorDomain, code, fault.text());
}

}  // namespace platform
