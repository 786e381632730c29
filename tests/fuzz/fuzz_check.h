// File: tests/fuzz/fuzz_check.h
//
// What a fuzz target asserts beyond "no crash, no sanitizer report": a property that must
// hold for every input (a parsed URL prints back as its text, a reason is one log line).
// A broken property aborts, so that libFuzzer keeps the input as a crash and the replay
// test fails on it, exactly as it would for a crash.
//
// Callers: the fuzz targets' LLVMFuzzerTestOneInput, on libFuzzer's or the replay
// program's one thread.

#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzing {

// Writes "fuzz property broken: <what>" to standard error and aborts when `holds` is false.
inline void fuzzCheck(bool holds, std::string_view what) {
  if (holds) return;
  std::string line = "fuzz property broken: ";
  line.append(what).append("\n");
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

// True when `text` holds no control character (U+0000 to U+001F, U+007F): what every text
// that reaches a log line must be.
inline bool isOneLogLine(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace fuzzing
