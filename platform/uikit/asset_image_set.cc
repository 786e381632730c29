// File: platform/uikit/asset_image_set.cc

#include <vector>

#include "platform/uikit/asset_catalog.h"
#include "platform/uikit/asset_catalog_internal.h"

namespace platform {
using namespace asset_contents;

std::optional<ImageSetChoice> parseImageSetContents(std::string_view json, UIAppearance appearance,
                                                    std::shared_ptr<NSError>* error) {
  auto document = parseJSON(json, error);
  if (!document) return std::nullopt;
  const json::array* images = topLevelList(*document, "images", error);
  if (images == nullptr) return std::nullopt;

  // Lower is better: the device draws at 2x; a larger picture scales down cleanly, a
  // picture for every scale comes next, and 1x would be blurred.
  const auto scaleRank = [](double scale, bool given) {
    if (!given) return 2;
    if (scale == 2.0) return 0;
    if (scale == 3.0) return 1;
    return 3;
  };
  std::optional<ImageSetChoice> chosen;
  // The appearance first (negated: more specific is better), then the scale, then the
  // idiom: a dark picture at 3x suits a dark screen better than a light one at 2x.
  std::tuple<int, int, int> chosenRank{};
  for (const json::value& item : *images) {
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
      setError(error, contentsError("a \"filename\" is not a string"));
      return std::nullopt;
    }
    const std::string_view name(filename->data(), filename->size());
    if (!isUsableAssetName(name)) {
      setError(error, contentsError("the file name " + shownText(name) +
                                    " is not a plain file name inside the imageset"));
      return std::nullopt;
    }
    double scale = 1.0;
    bool scaleGiven = false;
    if (const json::value* scaleValue = entry->if_contains("scale")) {
      const json::string* scaleText = scaleValue->if_string();
      if (scaleText != nullptr &&
          (*scaleText == "1x" || *scaleText == "2x" || *scaleText == "3x")) {
        scale = static_cast<double>((*scaleText)[0] - '0');
        scaleGiven = true;
      } else {
        setError(error, contentsError("the scale of " + shownText(name) +
                                      " is not one of \"1x\", \"2x\", \"3x\""));
        return std::nullopt;
      }
    }
    const std::tuple<int, int, int> rank{-*match, scaleRank(scale, scaleGiven), *idiom};
    if (!chosen || rank < chosenRank) {
      chosen = ImageSetChoice{std::string(name), scale};
      chosenRank = rank;
    }
  }
  if (!chosen) {
    setError(error, contentsError("no picture file is given for this appearance with the "
                                  "idiom iphone or universal"));
    return std::nullopt;
  }

  // The set's own properties apply to whichever file is chosen.
  const json::value* propertiesValue = document->as_object().if_contains("properties");
  if (propertiesValue == nullptr) return chosen;
  const json::object* properties = propertiesValue->if_object();
  if (properties == nullptr) {
    setError(error, contentsError("\"properties\" is not an object"));
    return std::nullopt;
  }
  if (const json::value* intent = properties->if_contains("template-rendering-intent")) {
    const json::string* text = intent->if_string();
    if (text != nullptr && *text == "template") {
      chosen->renderingIntent = ImageRenderingIntent::kTemplate;
    } else if (text != nullptr && *text == "original") {
      chosen->renderingIntent = ImageRenderingIntent::kOriginal;
    } else {
      setError(error, contentsError("\"template-rendering-intent\" is not \"template\" or "
                                    "\"original\""));
      return std::nullopt;
    }
  }
  if (const json::value* preserves = properties->if_contains("preserves-vector-representation")) {
    if (!preserves->is_bool()) {
      setError(error,
               contentsError("\"preserves-vector-representation\" is not true or false"));
      return std::nullopt;
    }
    chosen->preservesVectorRepresentation = preserves->get_bool();
  }
  return chosen;
}

}  // namespace platform
