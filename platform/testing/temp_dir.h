// File: platform/testing/temp_dir.h
//
// TempDir: a new, empty directory under $TMPDIR (or /tmp) for one test's real files,
// removed with everything in it when the object goes. Plus small helpers that write and read
// whole files, failing the current test (not throwing) when the file system refuses.
//
// Example:
//   platform::testing::TempDir dir;
//   auto jpeg = dir.writeFile("photo.jpg", kJpegBytes);
//   auto url = platform::NSURL::fileURLWithPath(jpeg.string());
//
// Thread contract: one TempDir per test; the helpers may be called from any thread.

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `name` (relative to the directory; missing parent folders are made)
  // and returns the file's full path.
  std::filesystem::path writeFile(std::string_view name, std::string_view bytes) const;
  // Makes a file of `size` bytes that starts with `head`; the rest is a hole, so a large
  // file costs no disk space.
  std::filesystem::path writeSparseFile(std::string_view name, std::string_view head,
                                        std::uint64_t size) const;
  // Makes a folder (and its parents) and returns its full path.
  std::filesystem::path makeDirectory(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; empty (and a test failure) when it cannot be read.
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

// The entries of `directory` (not of its subfolders), sorted, so that a test can compare
// what a download left behind with a list.
[[nodiscard]] std::vector<std::filesystem::path> filesIn(const std::filesystem::path& directory);

}  // namespace platform::testing
