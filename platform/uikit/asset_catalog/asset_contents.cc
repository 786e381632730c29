// File: platform/uikit/asset_catalog/asset_contents.cc

#include <string>

#include "platform/foundation/file_fault.h"
#include "platform/foundation/json_document.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/uikit/asset_catalog/asset_catalog_internal.h"

namespace platform::asset_contents {

std::shared_ptr<NSError> contentsError(std::string description) {
  FileFault fault;
  fault.what = std::move(description);
  return NSErrorWithFileFault(fault);
}

std::string shownText(std::string_view text) {
  constexpr std::size_t kMaxShown = 64;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kMaxShown; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u{";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += '}';
    } else if (text[i] == '"' || text[i] == '\\') {
      out += '\\';
      out += text[i];
    } else {
      out += text[i];
    }
  }
  if (text.size() > kMaxShown) out += "...";
  out += '"';
  return out;
}

std::optional<json::value> parseJSON(std::string_view text, std::shared_ptr<NSError>* error) {
  // Contents.json nests 4 levels deep; more is not Xcode's.
  constexpr std::size_t kMaxDepth = 32;
  JSONParseFailure failure;
  std::optional<json::value> document = parseJSONDocument(text, kMaxDepth, &failure);
  if (!document) {
    // The catalogue names the file before the place.
    setError(error, NSErrorWithFileFault(FileFault::invalidJSON({}, failure, kMaxDepth)));
  }
  return document;
}

std::optional<int> idiomRank(const json::object& entry) {
  const json::value* idiom = entry.if_contains("idiom");
  if (idiom == nullptr) return 1;
  const json::string* text = idiom->if_string();
  if (text == nullptr) return std::nullopt;
  if (*text == "iphone") return 0;
  if (*text == "universal") return 1;
  return std::nullopt;
}

std::optional<int> appearanceSpecificity(const json::object& entry, UIAppearance appearance) {
  const json::value* appearancesValue = entry.if_contains("appearances");
  if (appearancesValue == nullptr) return 0;
  const json::array* appearances = appearancesValue->if_array();
  if (appearances == nullptr) return std::nullopt;
  int specificity = 0;
  for (const json::value& item : *appearances) {
    const json::object* trait = item.if_object();
    if (trait == nullptr) return std::nullopt;
    const json::value* kindValue = trait->if_contains("appearance");
    const json::value* valueValue = trait->if_contains("value");
    const json::string* kind = kindValue ? kindValue->if_string() : nullptr;
    const json::string* value = valueValue ? valueValue->if_string() : nullptr;
    if (kind == nullptr || value == nullptr) return std::nullopt;
    if (*kind == "luminosity") {
      if (*value == "dark" && appearance.dark) {
        specificity += 2;
      } else if (*value == "light" && !appearance.dark) {
        specificity += 2;
      } else {
        return std::nullopt;
      }
    } else if (*kind == "contrast") {
      if (*value != "high" || !appearance.highContrast) return std::nullopt;
      specificity += 1;
    } else {
      return std::nullopt;
    }
  }
  return specificity;
}

bool isUsableAssetName(std::string_view name) {
  return name.size() <= kAssetNameMaxBytes && isPlainFileName(name);
}

const json::array* topLevelList(const json::value& document, const char* key,
                                std::shared_ptr<NSError>* error) {
  const json::object* top = document.if_object();
  if (top == nullptr) {
    setError(error, contentsError("expected a JSON object at the top, not " +
                                  std::string(JSONKindName(document))));
    return nullptr;
  }
  const json::value* listValue = top->if_contains(key);
  const json::array* list = listValue ? listValue->if_array() : nullptr;
  if (list == nullptr) {
    setError(error, contentsError(std::string("expected a list \"") + key + "\""));
  }
  return list;
}

}  // namespace platform::asset_contents
