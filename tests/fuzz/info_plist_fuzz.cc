// Fuzz target: a bundle's Info.plist, XML or binary, as the host reads it before any code
// of the extension runs (readExtensionBundle). The bytes are written to the Info.plist of a
// private directory, because the host's reader takes a bundle directory, not bytes.
//
// Properties: a refused file comes with an error of exit status 78 that names the file; a
// read bundle has an extension point, and a principal class, when named, without a module
// qualification.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/shared/extension_bundle.h"
#include "platform/host/shared/host_error.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using fuzzing::fuzzCheck;

// A private directory that exists only while one input runs, so that nothing is left
// behind however the fuzzer ends (it leaves with _Exit, past atexit handlers). In memory
// where the machine has /dev/shm: rewriting a file on a disk file system flushes it on
// every close after a truncation, which would make the disk, not the reader, the pace.
class BundleDirectory {
 public:
  BundleDirectory() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = base / "info_plist_fuzz.XXXXXX";
    fuzzCheck(::mkdtemp(pattern.data()) != nullptr, "a private directory can be made");
    path_ = pattern;
  }
  ~BundleDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BundleDirectory(const BundleDirectory&) = delete;
  BundleDirectory& operator=(const BundleDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BundleDirectory bundleDirectory;
  const std::filesystem::path& directory = bundleDirectory.path();
  {
    std::ofstream out(directory / "Info.plist", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fuzzCheck(out.good(), "the Info.plist can be written");
  }
  const auto bundle = platform::readExtensionBundle(directory);
  if (!bundle) {
    const platform::HostError& error = bundle.error();
    fuzzCheck(error.exitStatus == platform::kExitConfiguration, "a broken bundle is exit status 78");
    fuzzCheck(error.fault.file.ends_with("Info.plist") &&
                  error.line().starts_with("the bundle is broken: " + error.fault.file + ":"),
              "the error names the file");
    return 0;
  }
  if (bundle->principalClass) {
    fuzzCheck(!bundle->principalClass->empty(), "a principal class has a name");
    fuzzCheck(bundle->principalClass->find('.') == std::string::npos,
              "the module qualification is gone");
  }
  for (const auto& exception : bundle->transportSecurity.exceptionDomains) {
    fuzzCheck(!exception.domain.empty() && exception.domain.back() != '.',
              "an exception domain is a name without a trailing dot");
  }
  return 0;
}
