/*
 * Routes a size-capped read to standard input or a regular file; unless allowed, "-" is an
 * ordinary file name.
 */
#include "platform/host/shared/file_bytes.h"

#include <unistd.h>

namespace platform {

FileBytes readFileBytes(const std::filesystem::path& path, std::size_t maxBytes,
                        bool allowStandardInput) {
  if (allowStandardInput && path == "-") return readDescriptor(STDIN_FILENO, maxBytes);
  return readRegularFile(path, maxBytes);
}

}  // namespace platform
