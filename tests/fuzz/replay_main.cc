// File: tests/fuzz/replay_main.cc
//
// The main routine of a fuzz target built without libFuzzer: it runs the target's
// LLVMFuzzerTestOneInput once over every file named on the command line, or in a directory
// named there (the seed corpus and the kept regression inputs). A crash, a sanitizer report
// or a broken property ends the process as it would end the fuzzer, so the ctest test that
// runs this fails on exactly the inputs the fuzzer would stop on. It fails too when it found
// no input at all, so that a mistyped corpus path cannot pass silently.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Optional in a target, as for libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<std::filesystem::path> inputsUnder(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_regular_file(root, ec)) {
    files.push_back(root);
    return files;
  }
  if (!std::filesystem::is_directory(root, ec)) return files;  // e.g. no regressions yet
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
    // Dot files are notes beside the inputs (.gitkeep), not inputs.
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t ran = 0;
  for (int i = 1; i < argc; ++i) {
    for (const auto& file : inputsUnder(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
      if (!in.eof() && in.fail()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
      // A heap copy of exactly the input's size, never null, as libFuzzer gives it, so
      // that AddressSanitizer sees a read one past the end.
      std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), exact.get());
      LLVMFuzzerTestOneInput(exact.get(), bytes.size());
      ++ran;
    }
  }
  if (ran == 0) {
    std::fprintf(stderr, "no input found under the paths given\n");
    return 1;
  }
  std::fprintf(stderr, "%zu input(s) replayed without a fault\n", ran);
  return 0;
}
