// File: platform/uikit/asset_catalog/asset_color_set.cc

#include <charconv>
#include <cmath>
#include <system_error>
#include <tuple>

#include "platform/foundation/json_document.h"
#include "platform/uikit/asset_catalog/asset_catalog.h"
#include "platform/uikit/asset_catalog/asset_catalog_internal.h"
#include "platform/uikit/system_colors.h"
#include "platform/uikit/ui_resources.h"

namespace platform {
using namespace asset_contents;
namespace {

// Turns the text of a colour set's Contents.json into one AssetColor for a given appearance. The
// text is parsed, its "colors" list is taken, the entries that suit the appearance are ranked, and
// the best one alone is converted, so a bad value in a losing entry goes unreported. Conversion
// either looks a reference up among the system colours or reads a colour space and its components.
// Inner helpers hand back a plain-text reason through `problem`, which parseColorSetContents wraps
// as an NSError. The functions keep no state of their own between calls.
enum class ComponentRange { kUnit, kExtended };

// One component in any form Xcode writes. Gives nothing and a reason when it is none.
std::optional<double> componentValue(std::string_view key, const json::value& value,
                                     ComponentRange range, std::string* problem) {
  const std::string where = "color > components > " + std::string(key);
  const std::string forms = "a fraction (\"0.996\"), a hex byte (\"0xFE\") or a byte (\"254\")";
  // Past the type branches below exactly one of these two is set. A fraction is used as it stands;
  // a byte is still to be range-checked and divided by 255.
  std::optional<double> fraction;
  std::optional<long long> byte;
  if (const json::string* text = value.if_string()) {
    const std::string_view s(text->data(), text->size());
    const char* first = s.data();
    const char* last = s.data() + s.size();
    std::from_chars_result parsed{};
    // from_chars does not accept a "0x" prefix, so it is stepped over. A bare "0x" is too short
    // for this branch and fails in the decimal one, where parsing stops at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      long long parsedByte = 0;
      parsed = std::from_chars(first + 2, last, parsedByte, 16);
      if (parsed.ec == std::errc() && parsed.ptr == last) byte = parsedByte;
    } else if (s.find('.') != std::string_view::npos) {
      double parsedFraction = 0.0;
      // The fixed format takes no exponent: "1.5e-1" stops at the e, so the test that the whole
      // text was consumed rejects it.
      parsed = std::from_chars(first, last, parsedFraction, std::chars_format::fixed);
      if (parsed.ec == std::errc() && parsed.ptr == last) fraction = parsedFraction;
    } else {
      // Without a point the text is a byte, so "1" means 1/255 while "1.0" means full intensity.
      // Empty text fails here as well.
      long long parsedByte = 0;
      parsed = std::from_chars(first, last, parsedByte, 10);
      if (parsed.ec == std::errc() && parsed.ptr == last) byte = parsedByte;
    }
    // Digits too large for the type get their own message, because the form is right and only the
    // size is wrong.
    if (parsed.ec == std::errc::result_out_of_range) {
      *problem = where + ": expected " + forms + ", not " + shownText(s) + ", which is out of range";
      return std::nullopt;
    }
    if (!fraction && !byte) {
      *problem = where + ": expected " + forms + ", not " + shownText(s);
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
    *problem = where + ": expected a string or a number, not " + std::string(JSONKindName(value));
    return std::nullopt;
  }

  if (byte) {
    if (*byte < 0 || *byte > 255) {
      *problem = where + ": expected a byte from 0 to 255, not " + std::to_string(*byte);
      return std::nullopt;
    }
    // "0xFE", "254" and the JSON integer 254 all arrive here as 254 and give 254 / 255, about
    // 0.996.
    return static_cast<double>(*byte) / 255.0;
  }
  // With no byte, `fraction` is certain to be set, so dereferencing it is valid. kExtended lifts
  // only the 0 to 1 limit: "-0.25" passes there, but a byte must stay within 0 to 255 in every
  // space.
  if (!std::isfinite(*fraction) ||
      (range == ComponentRange::kUnit && (*fraction < 0.0 || *fraction > 1.0))) {
    *problem = where + ": expected a fraction from 0 to 1, not " + std::to_string(*fraction);
    return std::nullopt;
  }
  return *fraction;
}

// `grey` selects a single "white" component instead of red, green and blue. `extended` widens the
// range of those components, but not that of alpha.
struct ColorSpaceForm {
  std::string_view name;
  bool grey;
  bool extended;
};

// Names are matched exactly, case included. The error text in colorFromEntry spells out the same
// names by hand, so a new row has to be added there too.
constexpr ColorSpaceForm kColorSpaces[] = {
    {"srgb", false, false},         {"display-p3", false, false},
    {"extended-srgb", false, true}, {"extended-linear-srgb", false, true},
    {"gray-gamma-22", true, false}, {"extended-gray", true, true},
};

std::optional<AssetColor> colorFromEntry(const json::object& entry, UIAppearance appearance,
                                         std::string* problem) {
  const json::value* colorValue = entry.if_contains("color");
  const json::object* color = colorValue ? colorValue->if_object() : nullptr;
  // Null covers both a missing key and a value of another type.
  if (color == nullptr) {
    *problem = "color: expected an object";
    return std::nullopt;
  }
  // A reference takes precedence: once the key is present, "color-space" and "components" are not
  // looked at, and an unknown name fails the entry instead of falling back to them.
  if (const json::value* reference = color->if_contains("reference")) {
    const json::string* name = reference->if_string();
    if (name == nullptr) {
      *problem = "color > reference: expected a string, not " +
                 std::string(JSONKindName(*reference));
      return std::nullopt;
    }
    const std::string_view systemName(name->data(), name->size());
    auto system = systemColorNamed(systemName, appearance);
    if (!system) {
      *problem = "color > reference: expected the name of a system colour of UIKit, not " +
                 shownText(systemName);
    }
    return system;
  }
  const json::value* spaceValue = color->if_contains("color-space");
  const json::string* spaceName = spaceValue ? spaceValue->if_string() : nullptr;
  if (spaceName == nullptr) {
    *problem = "color > color-space: expected a string";
    return std::nullopt;
  }
  const std::string_view spaceText(spaceName->data(), spaceName->size());
  const ColorSpaceForm* space = nullptr;
  for (const auto& form : kColorSpaces) {
    if (form.name == spaceText) space = &form;
  }
  if (space == nullptr) {
    *problem = "color > color-space: expected one of srgb, display-p3, extended-srgb, "
               "extended-linear-srgb, gray-gamma-22, extended-gray, not " +
               shownText(spaceText);
    return std::nullopt;
  }
  const json::value* componentsValue = color->if_contains("components");
  const json::object* components = componentsValue ? componentsValue->if_object() : nullptr;
  if (components == nullptr) {
    *problem = "color > components: expected an object";
    return std::nullopt;
  }

  // Tells a missing key apart from a value of the wrong form. Callers return at the first failure,
  // so `problem` describes the first bad component.
  const auto component = [&](std::string_view key, ComponentRange range) -> std::optional<double> {
    const json::value* value = components->if_contains(key);
    if (value == nullptr) {
      *problem = "color > components > " + std::string(key) + ": expected a string or a number, but the key is missing";
      return std::nullopt;
    }
    return componentValue(key, *value, range, problem);
  };
  const ComponentRange range = space->extended ? ComponentRange::kExtended : ComponentRange::kUnit;

  AssetColor result;
  result.colorSpace = std::string(space->name);
  // Grey is spread over three equal channels: white "0.5" with alpha "1.0" ends as {0.5, 0.5, 0.5,
  // 1.0}. The 0.0 in the fourth place only holds it until alpha has been read.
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

// 0 for a display-P3 entry (the phone's screen shows that gamut), 1 for an entry for any
// gamut, 2 for one meant for sRGB screens.
int gamutRank(const json::object& entry) {
  const json::value* gamut = entry.if_contains("display-gamut");
  const json::string* text = gamut ? gamut->if_string() : nullptr;
  if (text == nullptr) return 1;
  if (*text == "display-P3") return 0;
  // Any other string ranks last, not just "sRGB".
  return 2;
}

// The entry of a colour set's `list` that the device uses in `appearance`: the one that
// matches the most of the appearance's traits, then the phone's own idiom before
// universal, then the screen's gamut.
const json::object* chooseColorEntry(const json::array& list, UIAppearance appearance) {
  const json::object* chosen = nullptr;
  // Holds no real rank until `chosen` is set, hence the null test before the comparison below.
  std::tuple<int, int, int> chosenRank{};
  for (const json::value& item : list) {
    const json::object* entry = item.if_object();
    // An item that is no object is skipped, so it does not spoil the rest of the list.
    if (entry == nullptr) continue;
    const auto specificity = appearanceSpecificity(*entry, appearance);
    if (!specificity) continue;
    const auto idiom = idiomRank(*entry);
    if (!idiom) continue;
    // The smallest tuple wins, so specificity, where more is better, is negated. At equal
    // specificity an iphone entry for any gamut (0, 0, 1) beats a universal display-P3 one (0, 1,
    // 0), since idiom is compared before gamut.
    const std::tuple<int, int, int> rank{-*specificity, *idiom, gamutRank(*entry)};
    // The strict comparison keeps the earlier of two entries with equal rank.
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

}  // namespace

std::optional<AssetColor> parseColorSetContents(std::string_view json, UIAppearance appearance,
                                                std::shared_ptr<NSError>* error) {
  auto document = parseJSON(json, error);
  if (!document) return std::nullopt;
  // `colors`, and later `entry`, point into `document`, which must therefore outlive the
  // conversion.
  const json::array* colors = topLevelList(*document, "colors", error);
  if (colors == nullptr) return std::nullopt;
  const json::object* entry = chooseColorEntry(*colors, appearance);
  // An empty list ends here too, as does one whose entries are all for other appearances or
  // devices.
  if (entry == nullptr) {
    setError(error, contentsError("colors: expected a colour for the " +
                                  appearanceName(appearance) +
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
  // AssetCatalog::colorNamed uses the other form instead, passing the appearance it put in its
  // cache key, so that key and colour agree even if the current appearance changes meanwhile.
  return parseColorSetContents(json, currentAppearance(), error);
}

}  // namespace platform
