// File: platform/foundation/plain_file_name.h
//
// Whether a name taken from a bundle or a payload (a resource, a region, an asset) can
// only name an entry directly inside one folder: not empty, not "." or "..", without a
// '/' or a NUL. A lookup by such a name never leaves the folder it is made in.
//
// Thread contract: no shared state.

#pragma once

#include <string_view>

namespace platform {

[[nodiscard]] inline bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace platform
