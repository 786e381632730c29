// Fuzz target: an imageset's Contents.json, as the asset catalogue parses it
// (parseImageSetContents) to choose the picture file for the device.
//
// Every appearance is tried. Properties: a refused file comes with an error; a chosen picture is a plain file name
// inside the imageset folder (no separator, not "." or "..") at a scale of 1, 2 or 3.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "tests/fuzz/fuzz_check.h"

using fuzzing::fuzzCheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  for (const platform::UIAppearance appearance :
       {platform::UIAppearance{}, platform::UIAppearance{.dark = true},
        platform::UIAppearance{.highContrast = true},
        platform::UIAppearance{.dark = true, .highContrast = true}}) {
    std::shared_ptr<platform::NSError> error;
    auto choice = platform::parseImageSetContents(json, appearance, &error);
    if (!choice) {
      fuzzCheck(error != nullptr && !error->localizedDescription().empty(),
                "a refused imageset says why");
      continue;
    }
    const std::string_view name = choice->filename;
    fuzzCheck(!name.empty() && name != "." && name != "..", "the picture has a file name");
    fuzzCheck(name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos,
              "the picture lies inside the imageset folder");
    fuzzCheck(choice->scale == 1.0 || choice->scale == 2.0 || choice->scale == 3.0,
              "the scale is 1, 2 or 3");
  }
  return 0;
}
