// File: platform/foundation/regular_file.h
//
// Reading a whole file that must be a regular file, for every reader of the platform and
// the host (Info.plist, notification files, certificates, interface files, catalogues,
// pictures). The file is opened without blocking and checked on the opened descriptor
// before a byte is read, so that a FIFO, a device or a directory put where a file was
// expected, even between a check and the open, is refused at once instead of hanging the
// process or reading without end; the read is capped, so an oversized file is refused
// after one byte past the cap rather than held in memory.
//
// Thread contract: no shared state.

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/foundation/operating_system.h"

namespace platform {

// Reads the regular file at `path` (symbolic links followed), up to `maxBytes` bytes,
// through the current context's operating system.
[[nodiscard]] FileBytes readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// Reads everything from an open descriptor (standard input), up to `maxBytes` bytes.
[[nodiscard]] FileBytes readDescriptor(int fd, std::size_t maxBytes);

// What `path` names when it is not a regular file ("a FIFO", "a directory", "a character
// device"), symbolic links followed; empty for a regular file or a path that names nothing.
[[nodiscard]] std::string nonRegularFileKind(const std::filesystem::path& path);

// The words for a kind of file that is not a regular one, as nonRegularFileKind and
// FileBytes::notRegular give them ("a FIFO"; "not a regular file" for one without words).
[[nodiscard]] std::string fileTypeWords(FileStatus::Type type);

// Whether `path`, every symbolic link in it resolved, names something inside `folder`
// (resolved the same way). False when either cannot be resolved. Readers of a bundle ask
// it of the files a bundle names, so that a link from the bundle to a file elsewhere on the
// machine is refused as a missing file is.
[[nodiscard]] bool resolvesInside(const std::filesystem::path& path,
                                  const std::filesystem::path& folder);

// A failed read is worded by FileFault::unreadable (platform/foundation/file_fault.h).

}  // namespace platform
