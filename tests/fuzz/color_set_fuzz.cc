// Fuzz target: a colorset's Contents.json, as the asset catalogue parses it
// (parseColorSetContents), the way Xcode writes it in any of its component forms.
//
// Properties: a refused file comes with an error; a colour's alpha lies from 0 to 1, and
// so does every component outside the extended colour spaces; every component is finite.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "tests/fuzz/fuzz_check.h"

using fuzzing::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<platform::NSError> error;
  auto color = platform::parseColorSetContents(json, &error);
  if (!color) {
    fuzzCheck(error != nullptr && !error->localizedDescription().empty(),
              "a refused colour says why");
    return 0;
  }
  const bool extended = color->colorSpace.starts_with("extended");
  for (double component : color->rgba) {
    fuzzCheck(std::isfinite(component), "a component is a finite number");
    if (!extended) fuzzCheck(component >= 0.0 && component <= 1.0, "a component lies in 0...1");
  }
  fuzzCheck(color->rgba[3] >= 0.0 && color->rgba[3] <= 1.0, "alpha lies in 0...1");
  return 0;
}
