// File: platform/host/shared/edit_distance.h
//
// Private to platform_host: how far a name someone typed is from one the host knows, for the
// "did you mean" of a mistyped option (command_line.cc) and of a principal class the
// extension does not define (principal_class.cc).
//
// Thread contract: a pure function; safe on any thread.
//
// Example:
//   editDistance("--ouput", "--output");  // 1

#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// The number of single-character insertions, deletions and substitutions that turn `a`
// into `b` (bytes, not characters: the names compared are ASCII). Time |a|·|b|, space |b|.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace platform
