#include "platform/testing/threads.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::testing {

std::vector<pid_t> threadsNamed(std::string_view name) {
  std::vector<pid_t> threads;
  std::error_code failure;
  for (std::filesystem::directory_iterator it("/proc/self/task", failure), end;
       !failure && it != end; it.increment(failure)) {
    std::ifstream comm(it->path() / "comm");
    std::string named;
    std::getline(comm, named);
    if (named == name) threads.push_back(std::stoi(it->path().filename().string()));
  }
  return threads;
}

bool threadBlocks(pid_t thread, int signal) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  // "SigBlk:\t0000000000014003": a hexadecimal mask in which signal N is bit N - 1.
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return ((mask >> (signal - 1)) & 1u) != 0;
  }
  return false;
}

}  // namespace platform::testing
