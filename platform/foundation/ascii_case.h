// File: platform/foundation/ascii_case.h
//
// Lower-casing of protocol text (URL schemes, host names, header names, file suffixes),
// which is ASCII by definition: only A to Z change, so the result never depends on the
// process's locale and never touches the bytes of a UTF-8 sequence.
//
// Thread contract: no shared state.

#pragma once

#include <string>
#include <string_view>

namespace platform {

[[nodiscard]] inline char asciiLowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string asciiLowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = asciiLowerCase(c);
  return result;
}

}  // namespace platform
