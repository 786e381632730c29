// Fuzz target: a Localizable.strings file in any of its forms (text in UTF-8 or UTF-16,
// XML or binary property list), as the host parses it (parseStringsFile), and the
// formatting of its texts with a few arguments.
//
// Properties: a refused file comes with an error naming the file; a format never reads
// beyond its arguments, so its result is no longer than the format plus every argument
// once per placeholder.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/shared/localizable_strings.h"
#include "tests/fuzz/fuzz_check.h"

using fuzzing::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<platform::NSError> error;
  auto table = platform::parseStringsFile(bytes, "Localizable.strings", &error);
  if (!table) {
    // "Localizable.strings: WHAT", or with the place first, "Localizable.strings:2:1: WHAT".
    const std::string text = error != nullptr ? error->localizedDescription() : "";
    const std::size_t what = text.find(": ");
    fuzzCheck(text.starts_with("Localizable.strings:") && what != std::string::npos &&
                  what + 2 < text.size(),
              "a refused file is named with what is wrong");
    return 0;
  }
  const std::vector<std::string> arguments{"one", "two"};
  for (const auto& [key, text] : *table) {
    const std::string shown = platform::formatLocalizedString(text, arguments);
    // Each placeholder is at least two characters and adds at most three ("two").
    fuzzCheck(shown.size() <= text.size() * 2 + 3, "a format stays within its arguments");
    fuzzCheck(shown.size() <= platform::kMaximumLocalizedTextBytes, "a text stays within the bound");
    (void)key;
  }
  return 0;
}
