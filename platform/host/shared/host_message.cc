#include "platform/host/shared/host_message.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/foundation/log.h"
#include "platform/foundation/write_all.h"

namespace platform {

const std::string& hostProgramName() {
  static const std::string name = [] {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.filename().empty()) return std::string("extension-host");
    return exe.filename().string();
  }();
  return name;
}

void writeHostMessage(std::string_view message) {
  std::string line = hostProgramName();
  line += ": ";
  // Messages quote the payload (a category, a key), file names and what libraries say:
  // escaped as the extension's log lines are, none can forge a second line or reorder one.
  line += logSafeText(message);
  line += '\n';
  writeStandardErrorLine(line);
}

int failWithHostError(const HostError& error) {
  writeHostMessage(error.line());
  return error.exitStatus;
}

}  // namespace platform
