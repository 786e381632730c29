// File: platform/host/file_bytes.h
//
// Reads a whole input of the host (Info.plist, a notification file, standard input) with a
// size cap, so that an oversized or endless input is refused after reading one byte past
// the cap rather than held in memory. Used by the bundle and notification readers.
//
// Thread contract: no shared state.

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

struct FileBytes {
  std::string bytes;      // the contents, when error == 0 and !tooLarge
  int error = 0;          // errno of the failed open or read, 0 if none
  bool tooLarge = false;  // more than maxBytes bytes
};

// Reads `path`, or standard input when `path` is "-" and `allowStandardInput` is set.
[[nodiscard]] FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                                      bool allowStandardInput);

}  // namespace platform
