// File: platform/host/shared/file_bytes.h
//
// Reads a whole input of the host (Info.plist, a notification file, standard input) with a
// size cap and, for a named file, the check that it is a regular file
// (platform/foundation/regular_file.h). Used by the bundle and notification readers.
//
// Thread contract: no shared state.

#pragma once

#include <cstddef>
#include <filesystem>

#include "platform/foundation/regular_file.h"

namespace platform {

// Reads `path`, or standard input (whatever it is) when `path` is "-" and
// `allowStandardInput` is set.
[[nodiscard]] FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                                      bool allowStandardInput);

}  // namespace platform
