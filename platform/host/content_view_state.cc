#include "platform/host/content_view_state.h"

#include <boost/json/array.hpp>
#include <string>

namespace platform {
namespace {

boost::json::value optionalText(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return boost::json::value(boost::json::string_view(*text));
}

}  // namespace

boost::json::object fontJSON(const UIFont& font) {
  boost::json::object json;
  json["name"] = font.fontName();
  json["size"] = font.pointSize();
  json["system"] = font.isSystemFont();
  return json;
}

boost::json::object colorJSON(const UIColor& color) {
  boost::json::object json;
  json["name"] = optionalText(color.name());
  json["colorSpace"] = color.colorSpace();
  boost::json::array rgba;
  for (double component : color.rgba()) rgba.emplace_back(component);
  json["rgba"] = std::move(rgba);
  return json;
}

boost::json::object paragraphStyleJSON(const NSParagraphStyle& style) {
  boost::json::object json;
  json["minimumLineHeight"] = style.minimumLineHeight();
  json["maximumLineHeight"] = style.maximumLineHeight();
  return json;
}

boost::json::value attributedTextJSON(const std::shared_ptr<const NSAttributedString>& text) {
  if (!text) return nullptr;
  boost::json::object json;
  json["string"] = text->string();
  boost::json::array runs;
  for (const NSAttributeRun& run : text->attributeRuns()) {
    boost::json::object entry;
    entry["text"] = std::string_view(text->string()).substr(run.range.location, run.range.length);
    const NSAttributeDictionary& attributes = *run.attributes;
    if (attributes.font) entry["font"] = fontJSON(*attributes.font);
    if (attributes.foregroundColor)
      entry["foregroundColor"] = colorJSON(*attributes.foregroundColor);
    if (attributes.paragraphStyle) {
      entry["paragraphStyle"] = paragraphStyleJSON(*attributes.paragraphStyle);
    }
    runs.emplace_back(std::move(entry));
  }
  json["runs"] = std::move(runs);
  return json;
}

boost::json::object imageViewStateJSON(const UIImageView& view) {
  boost::json::object json;
  if (view.image()) {
    json["image"] = view.image()->assetName();
    json["file"] = view.image()->filePath().filename().string();
  } else {
    json["image"] = nullptr;
    json["file"] = nullptr;
  }
  return json;
}

boost::json::object labelStateJSON(const UILabel& label) {
  boost::json::object json;
  json["text"] = optionalText(label.text());
  json["font"] = fontJSON(*label.font());
  json["lineBreakMode"] = static_cast<long>(label.lineBreakMode());
  json["attributedText"] = attributedTextJSON(label.attributedText());
  return json;
}

boost::json::object viewStateJSON(const UIView& view) {
  if (const auto* label = dynamic_cast<const UILabel*>(&view)) return labelStateJSON(*label);
  if (const auto* image = dynamic_cast<const UIImageView*>(&view)) return imageViewStateJSON(*image);
  return boost::json::object{};
}

}  // namespace platform
