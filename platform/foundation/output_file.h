// File: platform/foundation/output_file.h
//
// What the name of an output file given on a command line (a --result document, a drawn
// picture) means, and its writing whole:
//   - a regular file, or a name with nothing behind it yet, is replaced through the
//     operating system (OperatingSystem::replaceFile): at every moment it is either what it was or
//     all of the new bytes, and a failed write leaves it as it was;
//   - a name for one of the process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//     /proc/self/fd/N) is written through that descriptor, after what is already there, as a
//     shell's redirection would have it: opened anew it would start over at the beginning of
//     a file that other output went to;
//   - another device, a FIFO or a file of the kernel's is written in place;
//   - a directory is refused (EISDIR).
//
// Thread contract: any thread; the writes go through the current context's os().

#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Writes `bytes` to `file` as above: 0, or the errno of what failed.
[[nodiscard]] int writeOutputFile(const std::filesystem::path& file, std::string_view bytes);

// Whether writeOutputFile could write `file`, checked before the work that makes the bytes:
// 0, or the errno it would fail with (a missing or unwritable folder, a directory).
[[nodiscard]] int checkOutputFile(const std::filesystem::path& file);

}  // namespace platform
