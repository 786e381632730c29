// File: platform/uikit/storyboard/storyboard_fonts.cc
//
// The storyboard reader's fonts: a label's `<fontDescription>`.

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/uikit/storyboard/storyboard_reader_internal.h"

namespace platform::storyboard {

namespace {

constexpr std::string_view kFontWeights[] = {"ultraLight", "thin",     "light", "regular", "medium",
                                             "semibold",   "bold",     "heavy", "black"};

// Dynamic Type text styles at the default content size.
constexpr struct {
  std::string_view style;
  double pointSize;
  std::string_view weight;
} kTextStyles[] = {
    {"UICTFontTextStyleLargeTitle", 34, "regular"}, {"UICTFontTextStyleTitle1", 28, "regular"},
    {"UICTFontTextStyleTitle2", 22, "regular"},     {"UICTFontTextStyleTitle3", 20, "regular"},
    {"UICTFontTextStyleHeadline", 17, "semibold"},  {"UICTFontTextStyleBody", 17, "regular"},
    {"UICTFontTextStyleCallout", 16, "regular"},    {"UICTFontTextStyleSubhead", 15, "regular"},
    {"UICTFontTextStyleFootnote", 13, "regular"},   {"UICTFontTextStyleCaption1", 12, "regular"},
    {"UICTFontTextStyleCaption2", 11, "regular"},
};

}  // namespace

bool Reader::readFont(const xmlNode* element, UIInterfaceFont& font) {
  auto size = [&](double& out) {
    auto value = required(element, "pointSize", "the size in points");
    return value && readNumber(element, "pointSize", *value, 0.001, kInterfaceFileMaxFontSize, out);
  };
  if (auto style = attribute(element, "style")) {
    const auto* entry = std::find_if(std::begin(kTextStyles), std::end(kTextStyles),
                                     [&](const auto& s) { return s.style == *style; });
    if (entry == std::end(kTextStyles)) {
      return fail(element, "expected a text style such as UICTFontTextStyleBody", "style");
    }
    font.kind = UIInterfaceFont::Kind::kSystem;
    font.pointSize = entry->pointSize;
    font.weight = std::string(entry->weight);
    return true;
  }
  if (auto type = attribute(element, "type")) {
    if (*type == "system") {
      font.kind = UIInterfaceFont::Kind::kSystem;
    } else if (*type == "boldSystem") {
      font.kind = UIInterfaceFont::Kind::kBoldSystem;
    } else if (*type == "italicSystem") {
      font.kind = UIInterfaceFont::Kind::kItalicSystem;
    } else {
      return fail(element, "expected system, boldSystem or italicSystem", "type");
    }
    if (auto weight = attribute(element, "weight")) {
      if (std::find(std::begin(kFontWeights), std::end(kFontWeights), *weight) ==
          std::end(kFontWeights)) {
        return fail(element,
                    "expected a weight: ultraLight, thin, light, regular, medium, semibold, "
                    "bold, heavy or black",
                    "weight");
      }
      font.weight.assign(*weight);
    }
    return size(font.pointSize);
  }
  auto name = attribute(element, "name");
  if (!name) {
    return fail(element,
                "expected type=\"system|boldSystem|italicSystem\" with pointSize, name with "
                "pointSize, or a text style");
  }
  font.kind = UIInterfaceFont::Kind::kNamed;
  if (!readName(element, "name", *name, font.name)) return false;
  if (auto family = attribute(element, "family")) font.family.assign(family->substr(0, kMaxNameBytes));
  return size(font.pointSize);
}

}  // namespace platform::storyboard
