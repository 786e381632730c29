#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace platform::testing {

namespace {

std::filesystem::path temporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && *root != '\0' ? std::filesystem::path(root)
                                          : std::filesystem::path("/tmp");
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (temporaryRoot() / "ne-test-XXXXXX").string();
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
