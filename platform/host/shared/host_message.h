// File: platform/host/shared/host_message.h
//
// The host's own messages: one line on standard error, prefixed with the program's name
// ("AttachmentServiceExtension: ..."), written with one write(2) so that it never mixes
// with the extension's log lines or with another thread's message. Standard output belongs
// to the extension's log; the host never writes there except for --help and --version.
//
// Thread contract: may be called from any thread.

#pragma once

#include <string>
#include <string_view>

#include "platform/host/shared/host_error.h"

namespace platform {

// The executable's file name (from /proc/self/exe), e.g. "AttachmentServiceExtension".
[[nodiscard]] const std::string& hostProgramName();

// Writes "<program>: <message>\n" to standard error, with the message's control, line
// separator and bidirectional formatting characters escaped as logSafeText escapes them in
// the log (platform/foundation/log.h), so that text of the payload or of a file name quoted
// in it stays on the one line and reads in its order.
void writeHostMessage(std::string_view message);

// Writes a host error's line (host_error.h) as a host message and gives its exit status,
// the status the run ends with.
[[nodiscard]] int failWithHostError(const HostError& error);

}  // namespace platform
