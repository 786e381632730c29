#include "platform/host/host_message.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
  line += message;
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone; nowhere left to say so
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace platform
