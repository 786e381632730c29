/*
 * Checks how a fault in one of the host's inputs becomes an exit status and a one-line message.
 * The first test sends a table of input and fault pairs through HostError::of and hostExitStatus,
 * which must agree. The second wraps faults in framework errors first and checks that unwrapping
 * them keeps the kind, the file, the position and the reason.
 */
#include "platform/host/shared/host_error.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The one table of exit statuses: an input and a kind of fault give the status, and the
// bundle's faults say so first.
TEST(HostErrorTest, TheInputAndTheKindOfFaultGiveTheExitStatus) {
  using Kind = FileFault::Kind;
  const struct {
    HostInput input;
    Kind kind;
    int status;
  } kCases[] = {
      {HostInput::kCommandLine, Kind::kUnreadable, 64},
      {HostInput::kCommandLine, Kind::kUnexpected, 64},
      {HostInput::kNotificationFile, Kind::kUnreadable, 66},
      {HostInput::kNotificationFile, Kind::kTooLarge, 65},
      {HostInput::kNotificationFile, Kind::kInvalid, 65},
      {HostInput::kNotificationFile, Kind::kUnexpected, 65},
      {HostInput::kBundle, Kind::kUnreadable, 78},
      {HostInput::kBundle, Kind::kTooLarge, 78},
      {HostInput::kBundle, Kind::kInvalid, 78},
      {HostInput::kBundle, Kind::kUnexpected, 78},
      {HostInput::kServiceResult, Kind::kUnreadable, 66},
      {HostInput::kServiceResult, Kind::kTooLarge, 66},
      {HostInput::kServiceResult, Kind::kInvalid, 65},
      {HostInput::kServiceResult, Kind::kUnexpected, 65},
      {HostInput::kOutput, Kind::kUnwritable, 73},
  };
  for (const auto& test : kCases) {
    // The pair is packed into one number so that a failure names its row: input 2 with kind 1
    // would trace as 21.
    SCOPED_TRACE(static_cast<int>(test.input) * 10 + static_cast<int>(test.kind));
    FileFault fault;
    fault.kind = test.kind;
    fault.file = "f";
    fault.what = "w";
    const HostError error = HostError::of(test.input, fault);
    EXPECT_EQ(error.exitStatus, test.status);
    EXPECT_EQ(hostExitStatus(test.input, test.kind), test.status);
    // Only a bundle's line gets the prefix; the other inputs give just the file and the reason.
    EXPECT_EQ(error.line(),
              test.input == HostInput::kBundle ? "the bundle is broken: f: w" : "f: w");
  }
}

TEST(HostErrorTest, AFrameworkErrorKeepsItsLineAndItsKind) {
  const auto unreadable = NSErrorWithFileFault(FileFault::unreadable("s.storyboard", "gone"));
  const auto corrupt = NSErrorWithFileFault(FileFault::invalid("s.storyboard", "XML", 3, 4, "bad"));
  // The input is given again here because the wrapped fault holds only the kind, file and reason,
  // while the status also depends on what was being read.
  const HostError fromUnreadable = HostError::fromFrameworkError(HostInput::kBundle, *unreadable);
  EXPECT_EQ(fromUnreadable.fault.kind, FileFault::Kind::kUnreadable);
  EXPECT_EQ(fromUnreadable.line(), "the bundle is broken: s.storyboard: cannot be read: gone");
  const HostError fromCorrupt =
      HostError::fromFrameworkError(HostInput::kNotificationFile, *corrupt);
  // An invalid notification file is 65, as in the table above; the 3 and 4 given to
  // FileFault::invalid become the line and column after the name.
  EXPECT_EQ(fromCorrupt.exitStatus, 65);
  EXPECT_EQ(fromCorrupt.line(), "s.storyboard:3:4: is not valid XML (bad)");
  const auto unwritable =
      NSErrorWithFileFault(FileFault::unwritable("v.png", "Read-only file system"));
  const HostError fromUnwritable = HostError::fromFrameworkError(HostInput::kOutput, *unwritable);
  EXPECT_EQ(fromUnwritable.fault.kind, FileFault::Kind::kUnwritable);
  EXPECT_EQ(fromUnwritable.exitStatus, 73);
  EXPECT_EQ(fromUnwritable.line(), "v.png: cannot be written: Read-only file system");
}

}  // namespace
}  // namespace platform
