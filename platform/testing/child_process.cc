#include "platform/testing/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/testing/temp_dir.h"

extern char** environ;

namespace platform::testing {

namespace {

// This process's environment with `overrides` in place of the variables they name.
std::vector<std::string> childEnvironment(const std::vector<std::string>& overrides) {
  const auto overridden = [&overrides](std::string_view entry) {
    for (const std::string& override : overrides) {
      const std::string_view name = std::string_view(override).substr(0, override.find('='));
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        return true;
      }
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), overrides.begin(), overrides.end());
  return environment;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& string : strings) pointers.push_back(string.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& dir, const std::optional<std::string>& input,
                      const std::vector<std::string>& environment,
                      const WhileRunning& whileRunning) {
  ProcessRun run;
  std::filesystem::path in("/dev/null");
  if (input) {
    in = dir / "stdin.txt";
    std::FILE* file = std::fopen(in.c_str(), "wb");
    if (file == nullptr || std::fwrite(input->data(), 1, input->size(), file) != input->size() ||
        std::fclose(file) != 0) {
      ADD_FAILURE() << "cannot write " << in << ": " << std::strerror(errno);
      return run;
    }
  }
  const std::filesystem::path out = dir / "stdout.txt";
  const std::filesystem::path err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> arguments{program.string()};
  arguments.insert(arguments.end(), args.begin(), args.end());
  std::vector<char*> argv = pointersTo(arguments);
  std::vector<std::string> childVariables = childEnvironment(environment);
  std::vector<char*> envp = pointersTo(childVariables);

  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
    return run;
  }
  if (whileRunning) whileRunning(pid);
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peakMemoryBytes = static_cast<long long>(usage.ru_maxrss) * 1024;  // Linux gives KiB
  run.out = readFile(out);
  run.err = readFile(err);
  return run;
}

}  // namespace platform::testing
