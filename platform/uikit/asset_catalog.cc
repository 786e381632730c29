// File: platform/uikit/asset_catalog.cc

#include "platform/uikit/asset_catalog.h"

#include <unistd.h>

#include <algorithm>
#include <boost/json/value.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/foundation/json_document.h"
#include "platform/foundation/plain_file_name.h"
#include "platform/foundation/regular_file.h"
#include "platform/foundation/write_all.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

namespace json = boost::json;

// Matches what Foundation reports for unreadable and corrupt data files.
constexpr long kFileReadCorruptError = 259;

std::shared_ptr<NSError> contentsError(std::string description) {
  return NSError::errorWithDomain(NSCocoaErrorDomain, kFileReadCorruptError, description);
}

// Quotes a text from the file for a message, shortened so that a hostile file cannot make
// the message large, with control characters shown as \u{XX}.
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

// Parses `text` as one JSON document, with 1-based line and column in the error.
std::optional<json::value> parseJSON(std::string_view text, std::shared_ptr<NSError>* error) {
  // Contents.json nests 4 levels deep; more is not Xcode's.
  constexpr std::size_t kMaxDepth = 32;
  JSONParseFailure failure;
  std::optional<json::value> document = parseJSONDocument(text, kMaxDepth, &failure);
  if (!document) {
    setError(error,
             contentsError("not valid JSON at line " + std::to_string(failure.position.line) +
                           ", column " + std::to_string(failure.position.column) + ": " +
                           failure.message));
  }
  return document;
}

// 0 for the device's own idiom, 1 for universal (or none given), nothing for another
// device's entry.
std::optional<int> idiomRank(const json::object& entry) {
  const json::value* idiom = entry.if_contains("idiom");
  if (idiom == nullptr) return 1;
  const json::string* text = idiom->if_string();
  if (text == nullptr) return std::nullopt;
  if (*text == "iphone") return 0;
  if (*text == "universal") return 1;
  return std::nullopt;
}

enum class ComponentRange { kUnit, kExtended };

// One component in any form Xcode writes. Gives nothing and a reason when it is none.
std::optional<double> componentValue(std::string_view key, const json::value& value,
                                     ComponentRange range, std::string* problem) {
  const std::string where = "component \"" + std::string(key) + "\"";
  std::optional<double> fraction;
  std::optional<long long> byte;
  if (const json::string* text = value.if_string()) {
    const std::string_view s(text->data(), text->size());
    const char* first = s.data();
    const char* last = s.data() + s.size();
    std::from_chars_result parsed{};
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      long long parsedByte = 0;
      parsed = std::from_chars(first + 2, last, parsedByte, 16);
      if (parsed.ec == std::errc() && parsed.ptr == last) byte = parsedByte;
    } else if (s.find('.') != std::string_view::npos) {
      double parsedFraction = 0.0;
      parsed = std::from_chars(first, last, parsedFraction, std::chars_format::fixed);
      if (parsed.ec == std::errc() && parsed.ptr == last) fraction = parsedFraction;
    } else {
      long long parsedByte = 0;
      parsed = std::from_chars(first, last, parsedByte, 10);
      if (parsed.ec == std::errc() && parsed.ptr == last) byte = parsedByte;
    }
    if (parsed.ec == std::errc::result_out_of_range) {
      *problem = where + " is " + shownText(s) + ", which is out of range";
      return std::nullopt;
    }
    if (!fraction && !byte) {
      *problem = where + " is " + shownText(s) +
                 ", which is neither a fraction (\"0.996\"), a hex byte (\"0xFE\") nor a byte "
                 "(\"254\")";
      return std::nullopt;
    }
  } else if (const std::int64_t* integer = value.if_int64()) {
    byte = *integer;
  } else if (const std::uint64_t* unsignedInteger = value.if_uint64()) {
    // Above every int64, so certainly above 255.
    byte = *unsignedInteger > 255 ? 256 : static_cast<long long>(*unsignedInteger);
  } else if (const double* number = value.if_double()) {
    fraction = *number;
  } else {
    *problem = where + " is neither a string nor a number";
    return std::nullopt;
  }

  if (byte) {
    if (*byte < 0 || *byte > 255) {
      *problem = where + " is the byte " + std::to_string(*byte) + ", outside 0 to 255";
      return std::nullopt;
    }
    return static_cast<double>(*byte) / 255.0;
  }
  if (!std::isfinite(*fraction) ||
      (range == ComponentRange::kUnit && (*fraction < 0.0 || *fraction > 1.0))) {
    *problem = where + " is the fraction " + std::to_string(*fraction) + ", outside 0 to 1";
    return std::nullopt;
  }
  return *fraction;
}

struct ColorSpaceForm {
  std::string_view name;
  bool grey;
  bool extended;
};

constexpr ColorSpaceForm kColorSpaces[] = {
    {"srgb", false, false},         {"display-p3", false, false},
    {"extended-srgb", false, true}, {"extended-linear-srgb", false, true},
    {"gray-gamma-22", true, false}, {"extended-gray", true, true},
};

std::optional<AssetColor> colorFromEntry(const json::object& entry, UIAppearance appearance,
                                         std::string* problem) {
  const json::value* colorValue = entry.if_contains("color");
  const json::object* color = colorValue ? colorValue->if_object() : nullptr;
  if (color == nullptr) {
    *problem = "the colour entry has no \"color\" object";
    return std::nullopt;
  }
  if (const json::value* reference = color->if_contains("reference")) {
    const json::string* name = reference->if_string();
    if (name == nullptr) {
      *problem = "the colour's \"reference\" is not a string";
      return std::nullopt;
    }
    const std::string_view systemName(name->data(), name->size());
    auto system = systemColorNamed(systemName, appearance);
    if (!system) {
      *problem = "the colour refers to the system colour " + shownText(systemName) +
                 ", which UIKit does not have";
    }
    return system;
  }
  const json::value* spaceValue = color->if_contains("color-space");
  const json::string* spaceName = spaceValue ? spaceValue->if_string() : nullptr;
  if (spaceName == nullptr) {
    *problem = "the colour has no \"color-space\" text";
    return std::nullopt;
  }
  const std::string_view spaceText(spaceName->data(), spaceName->size());
  const ColorSpaceForm* space = nullptr;
  for (const auto& form : kColorSpaces) {
    if (form.name == spaceText) space = &form;
  }
  if (space == nullptr) {
    *problem = "the colour space " + shownText(spaceText) +
               " is not one of srgb, display-p3, extended-srgb, extended-linear-srgb, "
               "gray-gamma-22, extended-gray";
    return std::nullopt;
  }
  const json::value* componentsValue = color->if_contains("components");
  const json::object* components = componentsValue ? componentsValue->if_object() : nullptr;
  if (components == nullptr) {
    *problem = "the colour has no \"components\" object";
    return std::nullopt;
  }

  const auto component = [&](std::string_view key, ComponentRange range) -> std::optional<double> {
    const json::value* value = components->if_contains(key);
    if (value == nullptr) {
      *problem = "the colour has no \"" + std::string(key) + "\" component";
      return std::nullopt;
    }
    return componentValue(key, *value, range, problem);
  };
  const ComponentRange range = space->extended ? ComponentRange::kExtended : ComponentRange::kUnit;

  AssetColor result;
  result.colorSpace = std::string(space->name);
  if (space->grey) {
    const auto white = component("white", range);
    if (!white) return std::nullopt;
    result.rgba = {*white, *white, *white, 0.0};
  } else {
    const auto red = component("red", range);
    if (!red) return std::nullopt;
    const auto green = component("green", range);
    if (!green) return std::nullopt;
    const auto blue = component("blue", range);
    if (!blue) return std::nullopt;
    result.rgba = {*red, *green, *blue, 0.0};
  }
  const auto alpha = component("alpha", ComponentRange::kUnit);
  if (!alpha) return std::nullopt;
  result.rgba[3] = *alpha;
  return result;
}

// How well a colour entry's `appearances` suit `appearance`: nothing when the entry is for
// another appearance (or names one this device does not have), else how many of its traits
// it matches, luminosity counting above contrast. An entry without the list (or with an
// empty one) is for every appearance and matches none.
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

// 0 for a display-P3 entry (the phone's screen shows that gamut), 1 for an entry for any
// gamut, 2 for one meant for sRGB screens.
int gamutRank(const json::object& entry) {
  const json::value* gamut = entry.if_contains("display-gamut");
  const json::string* text = gamut ? gamut->if_string() : nullptr;
  if (text == nullptr) return 1;
  if (*text == "display-P3") return 0;
  return 2;
}

// The entry of a colour set's `list` that the device uses in `appearance`: the one that
// matches the most of the appearance's traits, then the phone's own idiom before
// universal, then the screen's gamut.
const json::object* chooseColorEntry(const json::array& list, UIAppearance appearance) {
  const json::object* chosen = nullptr;
  std::tuple<int, int, int> chosenRank{};
  for (const json::value& item : list) {
    const json::object* entry = item.if_object();
    if (entry == nullptr) continue;
    const auto specificity = appearanceSpecificity(*entry, appearance);
    if (!specificity) continue;
    const auto idiom = idiomRank(*entry);
    if (!idiom) continue;
    const std::tuple<int, int, int> rank{-*specificity, *idiom, gamutRank(*entry)};
    if (chosen == nullptr || rank < chosenRank) {
      chosen = entry;
      chosenRank = rank;
    }
  }
  return chosen;
}

std::string appearanceName(UIAppearance appearance) {
  return std::string(appearance.dark ? "dark" : "light") +
         (appearance.highContrast ? " high-contrast" : "");
}

// Reads a whole file of at most kAssetContentsMaxBytes.
std::optional<std::string> readContentsFile(const std::filesystem::path& path,
                                            std::string* problem) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    *problem = "the file is missing";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *problem = "not a regular file";
    return std::nullopt;
  }
  // Read as a regular file once more: the name may have been given to a FIFO since.
  FileBytes file = readRegularFile(path, kAssetContentsMaxBytes);
  if (!file.notRegular.empty()) {
    *problem = "not a regular file";
    return std::nullopt;
  }
  if (file.error != 0) {
    *problem = "cannot be read";
    return std::nullopt;
  }
  if (file.tooLarge) {
    *problem = "larger than " + std::to_string(kAssetContentsMaxBytes) + " bytes";
    return std::nullopt;
  }
  return std::move(file.bytes);
}

// One line on standard error in one write(2), so that it cannot mix with other output.
void reportBrokenAsset(const std::filesystem::path& file, std::string_view problem) {
  std::string line = "Asset catalogue: ";
  line += file.string();
  line += ": ";
  line += problem;
  line += "; the asset counts as absent\n";
  (void)writeAll(STDERR_FILENO, line);
}

// Width and height from a PNG's IHDR chunk, or zeros when the file is not a PNG.
std::pair<std::uint32_t, std::uint32_t> pngPixelSize(const std::filesystem::path& file) {
  constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  unsigned char header[24] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {0, 0};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header) ||
      std::string_view(reinterpret_cast<const char*>(header + 12), 4) != "IHDR") {
    return {0, 0};
  }
  const auto bigEndian = [&](std::size_t at) {
    return (std::uint32_t{header[at]} << 24) | (std::uint32_t{header[at + 1]} << 16) |
           (std::uint32_t{header[at + 2]} << 8) | std::uint32_t{header[at + 3]};
  };
  return {bigEndian(16), bigEndian(20)};
}

bool isUsableAssetName(std::string_view name) {
  return name.size() <= kAssetNameMaxBytes && isPlainFileName(name);
}

// The list named `key` at the top of a Contents.json document, which both kinds of set
// have; null, with the error set, when the document is no object or has no such list.
const json::array* topLevelList(const json::value& document, const char* key,
                                std::shared_ptr<NSError>* error) {
  const json::object* top = document.if_object();
  if (top == nullptr) {
    setError(error, contentsError("the top level is not a JSON object"));
    return nullptr;
  }
  const json::value* listValue = top->if_contains(key);
  const json::array* list = listValue ? listValue->if_array() : nullptr;
  if (list == nullptr) {
    setError(error, contentsError(std::string("there is no \"") + key + "\" list"));
  }
  return list;
}

}  // namespace

std::optional<AssetColor> parseColorSetContents(std::string_view json, UIAppearance appearance,
                                                std::shared_ptr<NSError>* error) {
  auto document = parseJSON(json, error);
  if (!document) return std::nullopt;
  const json::array* colors = topLevelList(*document, "colors", error);
  if (colors == nullptr) return std::nullopt;
  const json::object* entry = chooseColorEntry(*colors, appearance);
  if (entry == nullptr) {
    setError(error, contentsError("no colour is given for the " + appearanceName(appearance) +
                                  " appearance (an entry without \"appearances\", or one for "
                                  "that appearance) with the idiom iphone or universal"));
    return std::nullopt;
  }
  std::string problem;
  auto color = colorFromEntry(*entry, appearance, &problem);
  if (!color) setError(error, contentsError(problem));
  return color;
}

std::optional<AssetColor> parseColorSetContents(std::string_view json,
                                                std::shared_ptr<NSError>* error) {
  return parseColorSetContents(json, currentAppearance(), error);
}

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

AssetCatalog::AssetCatalog(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<AssetColor> AssetCatalog::colorNamed(std::string_view name) {
  if (!isUsableAssetName(name)) return std::nullopt;
  const UIAppearance appearance = currentAppearance();
  ColorKey key{std::string(name), appearance.dark, appearance.highContrast};
  std::lock_guard lock(mutex_);
  if (auto known = colors_.find(key); known != colors_.end()) return known->second;

  std::optional<AssetColor> color;
  const auto folder = root_ / (key.name + ".colorset");
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    const auto contentsPath = folder / "Contents.json";
    std::string problem;
    if (auto text = readContentsFile(contentsPath, &problem)) {
      std::shared_ptr<NSError> error;
      color = parseColorSetContents(*text, appearance, &error);
      if (!color) problem = error->localizedDescription();
    }
    if (!color) reportBrokenAsset(contentsPath, problem);
  }
  colors_.emplace(std::move(key), color);
  return color;
}

std::optional<AssetImage> AssetCatalog::imageNamed(std::string_view name) {
  if (!isUsableAssetName(name)) return std::nullopt;
  const UIAppearance appearance = currentAppearance();
  std::tuple<std::string, bool, bool> key{std::string(name), appearance.dark,
                                          appearance.highContrast};
  std::lock_guard lock(mutex_);
  if (auto known = images_.find(key); known != images_.end()) return known->second;

  std::optional<AssetImage> image;
  const std::string& assetName = std::get<0>(key);
  const auto folder = root_ / (assetName + ".imageset");
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    const auto contentsPath = folder / "Contents.json";
    std::string problem;
    std::optional<ImageSetChoice> choice;
    if (auto text = readContentsFile(contentsPath, &problem)) {
      std::shared_ptr<NSError> error;
      choice = parseImageSetContents(*text, appearance, &error);
      if (!choice) problem = error->localizedDescription();
    }
    if (choice) {
      const auto file = folder / choice->filename;
      if (std::filesystem::is_regular_file(file, ec)) {
        const auto [width, height] = pngPixelSize(file);
        image = AssetImage{assetName,
                           file,
                           choice->scale,
                           width,
                           height,
                           choice->renderingIntent,
                           choice->preservesVectorRepresentation};
      } else {
        problem = "names the picture file " + shownText(choice->filename) +
                  ", which is not a regular file in the imageset";
      }
    }
    if (!image) reportBrokenAsset(contentsPath, problem);
  } else if (ec && ec != std::errc::no_such_file_or_directory) {
    // There is something by the set's name that cannot be looked into (a symbolic-link
    // loop, a folder without permission): broken, as a set without its picture is.
    reportBrokenAsset(folder, "cannot be read: " + ec.message());
  }
  images_.emplace(std::move(key), image);
  return image;
}

std::shared_ptr<AssetCatalog> mainBundleAssetCatalog() {
  return UIResourcesOf(Environment::current())->assetCatalog;
}

}  // namespace platform
