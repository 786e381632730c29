#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/foundation/operating_system.h"

namespace platform::testing {

namespace {

// The real operating system's, whatever double a test has installed: the test's own files
// are no part of what it checks.
std::filesystem::path temporaryRoot() { return OperatingSystem::real().temporaryFolder(); }

// Where the death-test children of the test process `pid` make their folders.
std::filesystem::path childrenRoot(::pid_t pid) {
  return temporaryRoot() / ("ne-test-children-" + std::to_string(pid));
}

// The test process, as opposed to a death-test child of it. A death-test child dies (by
// abort(), a signal or _exit()) without running destructors, so a folder it makes would
// outlive the run: it makes its folders in a place of its parent's, and the parent removes
// that place when it ends. A child is either re-run from the start with gtest's internal
// flag (the "threadsafe" style) or forked from the test process (the "fast" style).
class TestProcess {
 public:
  TestProcess() : pid_(::getpid()) {}
  ~TestProcess() {
    // A child that ends through exit() comes here too, and finds no place of its own.
    if (::getpid() != pid_) return;
    std::error_code ignored;
    std::filesystem::remove_all(childrenRoot(pid_), ignored);
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  // The folder to make a test's folder in: the temporary directory, or in a death-test
  // child its parent's place for children (made here when it is the first).
  std::filesystem::path folderRoot() const {
    ::pid_t parent = 0;
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
      parent = ::getppid();
    } else if (::getpid() != pid_) {
      parent = pid_;
    }
    if (parent == 0) return temporaryRoot();
    const std::filesystem::path root = childrenRoot(parent);
    std::error_code ignored;
    std::filesystem::create_directory(root, ignored);
    return root;
  }

 private:
  const ::pid_t pid_;
};

// Constructed before main(), so that it records the test process's own pid, and destroyed
// after every test of the process has ended.
const TestProcess kTestProcess;

}  // namespace

TempDir::TempDir() {
  std::string pattern = (kTestProcess.folderRoot() / "ne-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp(" << pattern << ") failed: " << std::strerror(errno);
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code failure;
  std::filesystem::remove_all(path_, failure);
  if (failure) ADD_FAILURE() << "could not remove " << path_ << ": " << failure.message();
}

std::filesystem::path TempDir::writeFile(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / name;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "could not write " << file;
  return file;
}

std::filesystem::path TempDir::writeSparseFile(std::string_view name, std::string_view head,
                                               std::uint64_t size) const {
  const std::filesystem::path file = writeFile(name, head);
  std::error_code failure;
  std::filesystem::resize_file(file, size, failure);
  if (failure) ADD_FAILURE() << "could not resize " << file << ": " << failure.message();
  return file;
}

std::filesystem::path TempDir::makeDirectory(std::string_view name) const {
  const std::filesystem::path folder = path_ / name;
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure) ADD_FAILURE() << "could not make " << folder << ": " << failure.message();
  return folder;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "could not read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace platform::testing
