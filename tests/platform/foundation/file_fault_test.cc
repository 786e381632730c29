#include "platform/foundation/file_fault.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/foundation/json_document.h"

namespace platform {
namespace {

FileBytes failedRead(int error, std::string notRegular, bool tooLarge) {
  FileBytes bytes;
  bytes.error = error;
  bytes.notRegular = std::move(notRegular);
  bytes.tooLarge = tooLarge;
  return bytes;
}

JSONParseFailure parseFailure(std::string_view text, std::size_t depth) {
  JSONParseFailure failure;
  EXPECT_FALSE(parseJSONDocument(text, depth, &failure).has_value()) << text;
  return failure;
}

// One wording per kind, with the place in the one order: file, line, column, within.
TEST(FileFaultTest, EachKindIsWordedOneWayWithTheFileAndThePlace) {
  const struct {
    const char* label;
    FileFault fault;
    FileFault::Kind kind;
    const char* text;
    long code;  // of NSErrorWithFileFault
  } kCases[] = {
      {"missing", FileFault::unreadable("a.json", failedRead(ENOENT, "", false), 10),
       FileFault::Kind::kUnreadable, "a.json: cannot be read: No such file or directory", 260},
      {"permission", FileFault::unreadable("a.json", failedRead(EACCES, "", false), 10),
       FileFault::Kind::kUnreadable, "a.json: cannot be read: Permission denied", 260},
      {"FIFO", FileFault::unreadable("a.json", failedRead(0, "a FIFO", false), 10),
       FileFault::Kind::kUnreadable, "a.json: cannot be read: it is a FIFO, not a regular file",
       260},
      {"other kind of file",
       FileFault::unreadable("a.json", failedRead(0, "not a regular file", false), 10),
       FileFault::Kind::kUnreadable, "a.json: cannot be read: it is not a regular file", 260},
      {"too large", FileFault::unreadable("a.json", failedRead(0, "", true), 10, "see --max"),
       FileFault::Kind::kTooLarge, "a.json: cannot be read: it is larger than 10 bytes (see --max)",
       260},
      {"not JSON", FileFault::invalidJSON("a.json", parseFailure("{\n  x", 8), 8),
       FileFault::Kind::kInvalid, "a.json:2:3: is not valid JSON (syntax error)", 259},
      {"too deep", FileFault::invalidJSON("a.json", parseFailure("[[[]]]", 2), 2),
       FileFault::Kind::kUnexpected, "a.json:1:3: expected JSON nested at most 2 levels deep", 259},
      {"not XML", FileFault::invalid("b.xml", "XML", 4, 0, "Premature end"),
       FileFault::Kind::kInvalid, "b.xml:4: is not valid XML (Premature end)", 259},
      {"no detail", FileFault::invalid("c.plist", "property-list data", 0, 7, {}),
       FileFault::Kind::kInvalid, "c.plist: is not valid property-list data", 259},
      {"wrong type at a key path",
       FileFault::unexpected("c.plist", "A > B", "a string", "an array"),
       FileFault::Kind::kUnexpected, "c.plist: A > B: expected a string, not an array", 259},
      {"an element on a line", FileFault::unexpected("d.xml", "<label>", "one of x, y").at(22),
       FileFault::Kind::kUnexpected, "d.xml:22: <label>: expected one of x, y", 259},
      {"missing key", FileFault::missing("c.plist", "A", "a dictionary"),
       FileFault::Kind::kUnexpected, "c.plist: A: expected a dictionary, but the key is missing",
       259},
      {"no file", FileFault::invalidJSON({}, parseFailure("[", 8), 8), FileFault::Kind::kInvalid,
       "1:2: is not valid JSON (incomplete JSON)", 259},
      {"unwritable", FileFault::unwritable("out.json", "Permission denied"),
       FileFault::Kind::kUnwritable, "out.json: cannot be written: Permission denied", 512},
      {"directory not made", FileFault::unmade("dl", "File exists"), FileFault::Kind::kUnwritable,
       "dl: cannot be made: File exists", 512},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    EXPECT_EQ(test.fault.kind, test.kind);
    EXPECT_EQ(test.fault.text(), test.text);
    const auto error = NSErrorWithFileFault(test.fault);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_EQ(error->code(), test.code);
    EXPECT_EQ(error->localizedDescription(), test.text);
  }
}

TEST(FileFaultTest, TheReasonOfAFailedReadStandsAlone) {
  EXPECT_EQ(fileReadFailureReason(failedRead(0, "a directory", false), 5),
            "it is a directory, not a regular file");
  EXPECT_EQ(fileReadFailureReason(failedRead(EIO, "", false), 5), "Input/output error");
  EXPECT_EQ(fileReadFailureReason(failedRead(0, "", true), 5), "it is larger than 5 bytes");
}

}  // namespace
}  // namespace platform
