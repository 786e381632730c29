// File: bench/temporary_catalogue.h
//
// The composer needs its colour, the asset "sunflowerYellowThree": a catalogue in a
// private temporary folder gives it, as the main bundle's, for the benchmark's lifetime.

#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/ui_resources.h"

namespace bench {

class TemporaryCatalogue {
 public:
  TemporaryCatalogue() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench-catalogue-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    const auto colorset = root_ / "Assets.xcassets" / "sunflowerYellowThree.colorset";
    std::filesystem::create_directories(colorset);
    std::ofstream(colorset / "Contents.json") << R"({"colors" : [{"color" : {
      "color-space" : "srgb", "components" : {"alpha" : "1.000", "blue" : "0.188",
      "green" : "0.812", "red" : "0.996"}}, "idiom" : "universal"}]})";
    platform::setAssetCatalog(*environment_,
                              std::make_shared<platform::AssetCatalog>(root_ / "Assets.xcassets"));
  }
  ~TemporaryCatalogue() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  TemporaryCatalogue(const TemporaryCatalogue&) = delete;
  TemporaryCatalogue& operator=(const TemporaryCatalogue&) = delete;

 private:
  // The catalogue goes with this environment when the object ends.
  const platform::ScopedProcessContext environment_;
  std::filesystem::path root_;
};

}  // namespace bench
