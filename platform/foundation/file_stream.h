// File: platform/foundation/file_stream.h
//
// A file opened for a decoder that reads it as a C stream (libjpeg, cairo's PNG reader),
// through the current context's operating system, so that a test can make the open fail;
// and the head of a file, for a reader that tells a format by its first bytes.
//
// Thread contract: no shared state; a stream is its opener's.
//
// Example:
//   int error = 0;
//   platform::FileStream in = platform::openFileStream(file, &error);
//   if (!in) return platform::errnoText(error);

#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/foundation/regular_file.h"

namespace platform {

struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileStream = std::unique_ptr<std::FILE, FileClose>;

// `path` open for reading (OperatingSystem::openForReading), or null with `*error` set to
// the errno.
[[nodiscard]] FileStream openFileStream(const std::filesystem::path& path, int* error);

// Up to the first `maxBytes` bytes of the file at `path` (fewer when it is shorter), opened
// through the operating system; a failed open or read sets `error`. The file need not be
// regular (notRegular stays empty) and is never tooLarge.
[[nodiscard]] FileBytes readFileHead(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace platform
