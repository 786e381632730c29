// File: platform/uikit/asset_catalog/asset_image_set.cc

#include <tuple>
#include <vector>

#include "platform/foundation/json_document.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/asset_catalog/asset_catalog_internal.h"

namespace platform {
using namespace asset_contents;
namespace {

// Lower is better: the device draws at 2x; a larger picture scales down cleanly, a
// picture for every scale comes next, and 1x would be blurred.
int scaleRank(double scale, bool given) {
  if (!given) return 2;
  if (scale == 2.0) return 0;
  if (scale == 3.0) return 1;
  return 3;
}

// The entry's "scale", when it gives one; false, with the error set, when it is not one of
// "1x", "2x", "3x".
bool readScale(const json::object& entry, std::string_view name, double& scale,
               bool& scaleGiven, std::shared_ptr<NSError>* error) {
  if (const json::value* scaleValue = entry.if_contains("scale")) {
    const json::string* scaleText = scaleValue->if_string();
    if (scaleText != nullptr &&
        (*scaleText == "1x" || *scaleText == "2x" || *scaleText == "3x")) {
      scale = static_cast<double>((*scaleText)[0] - '0');
      scaleGiven = true;
    } else {
      setError(error, contentsError("images > " + shownText(name) +
                                    " > scale: expected one of \"1x\", \"2x\", \"3x\""));
      return false;
    }
  }
  return true;
}

// The picture file of `images` the device uses in `appearance`: the appearance first
// (negated: more specific is better), then the scale, then the idiom: a dark picture at 3x
// suits a dark screen better than a light one at 2x. Nothing, with the error set, when an
// entry is malformed or none suits.
std::optional<ImageSetChoice> chooseImageFile(const json::array& images, UIAppearance appearance,
                                              std::shared_ptr<NSError>* error) {
  std::optional<ImageSetChoice> chosen;
  std::tuple<int, int, int> chosenRank{};
  for (const json::value& item : images) {
    const json::object* entry = item.if_object();
    if (entry == nullptr) continue;
    const auto match = appearanceSpecificity(*entry, appearance);
    if (!match) continue;
    const auto idiom = idiomRank(*entry);
    if (!idiom) continue;
    const json::value* filenameValue = entry->if_contains("filename");
    if (filenameValue == nullptr) continue;  // An empty slot in Xcode's editor.
    const json::string* filename = filenameValue->if_string();
    if (filename == nullptr) {
      setError(error, contentsError("images > filename: expected a string, not " +
                                    std::string(JSONKindName(*filenameValue))));
      return std::nullopt;
    }
    const std::string_view name(filename->data(), filename->size());
    if (!isUsableAssetName(name)) {
      setError(error, contentsError("images > filename: expected a plain file name inside the "
                                    "imageset, not " + shownText(name)));
      return std::nullopt;
    }
    double scale = 1.0;
    bool scaleGiven = false;
    if (!readScale(*entry, name, scale, scaleGiven, error)) return std::nullopt;
    const std::tuple<int, int, int> rank{-*match, scaleRank(scale, scaleGiven), *idiom};
    if (!chosen || rank < chosenRank) {
      chosen = ImageSetChoice{std::string(name), scale};
      chosenRank = rank;
    }
  }
  if (!chosen) {
    setError(error, contentsError("images: expected a picture file for this appearance with "
                                  "the idiom iphone or universal"));
  }
  return chosen;
}

// The set's own "properties", which apply to whichever file is chosen; false, with the
// error set, when they are malformed.
bool applySetProperties(const json::value& document, ImageSetChoice& chosen,
                        std::shared_ptr<NSError>* error) {
  const json::value* propertiesValue = document.as_object().if_contains("properties");
  if (propertiesValue == nullptr) return true;
  const json::object* properties = propertiesValue->if_object();
  if (properties == nullptr) {
    setError(error, contentsError("properties: expected an object, not " +
                                  std::string(JSONKindName(*propertiesValue))));
    return false;
  }
  if (const json::value* intent = properties->if_contains("template-rendering-intent")) {
    const json::string* text = intent->if_string();
    if (text != nullptr && *text == "template") {
      chosen.renderingIntent = ImageRenderingIntent::kTemplate;
    } else if (text != nullptr && *text == "original") {
      chosen.renderingIntent = ImageRenderingIntent::kOriginal;
    } else {
      setError(error, contentsError("properties > template-rendering-intent: expected "
                                    "\"template\" or \"original\""));
      return false;
    }
  }
  if (const json::value* preserves = properties->if_contains("preserves-vector-representation")) {
    if (!preserves->is_bool()) {
      setError(error,
               contentsError("properties > preserves-vector-representation: expected true or "
                             "false"));
      return false;
    }
    chosen.preservesVectorRepresentation = preserves->get_bool();
  }
  return true;
}

}  // namespace

std::optional<ImageSetChoice> parseImageSetContents(std::string_view json, UIAppearance appearance,
                                                    std::shared_ptr<NSError>* error) {
  auto document = parseJSON(json, error);
  if (!document) return std::nullopt;
  const json::array* images = topLevelList(*document, "images", error);
  if (images == nullptr) return std::nullopt;
  std::optional<ImageSetChoice> chosen = chooseImageFile(*images, appearance, error);
  if (!chosen) return std::nullopt;
  if (!applySetProperties(*document, *chosen, error)) return std::nullopt;
  return chosen;
}

}  // namespace platform
