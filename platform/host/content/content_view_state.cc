#include "platform/host/content/content_view_state.h"

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <string_view>
#include <string>

namespace platform {
namespace {

// `text` cut to at most `maxBytes`, back to the start of the character the cut falls in.
std::string_view cutText(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

boost::json::value optionalText(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return boost::json::value(boost::json::string_view(cutText(*text, kRecordedTextBytes)));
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

boost::json::value attributedTextJSON(const std::shared_ptr<const NSAttributedString>& text,
                                      std::size_t maxBytes, std::size_t maxRuns,
                                      std::size_t* wholeRuns) {
  if (!text) return nullptr;
  boost::json::object json;
  const std::string_view string = cutText(text->string(), maxBytes);
  json["string"] = string;
  boost::json::array runs;
  const auto& all = text->attributeRuns();
  if (wholeRuns != nullptr) *wholeRuns = all.size();
  for (const NSAttributeRun& run : all) {
    if (runs.size() >= maxRuns || run.range.location >= string.size()) break;
    boost::json::object entry;
    entry["text"] = string.substr(run.range.location, run.range.length);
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
  const std::optional<std::string> text = label.text();
  json["text"] = optionalText(text);
  json["font"] = fontJSON(*label.font());
  json["lineBreakMode"] = static_cast<long>(label.lineBreakMode());
  std::size_t runs = 0;
  json["attributedText"] =
      attributedTextJSON(label.attributedText(), kRecordedTextBytes, kRecordedRuns, &runs);
  const std::size_t textBytes = text ? text->size() : 0;
  if (textBytes > kRecordedTextBytes || runs > kRecordedRuns) {
    json["cut"] = {{"textBytes", textBytes}, {"runs", runs}};
  }
  return json;
}

boost::json::object viewStateJSON(const UIView& view) {
  if (const auto* label = dynamic_cast<const UILabel*>(&view)) return labelStateJSON(*label);
  if (const auto* image = dynamic_cast<const UIImageView*>(&view)) return imageViewStateJSON(*image);
  return boost::json::object{};
}

boost::json::array foldRepeatedViews(boost::json::array states) {
  // The index of the state that holds the views of the latest state whole.
  std::size_t whole = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    boost::json::object* state = states[i].if_object();
    if (state == nullptr) continue;
    const boost::json::object* earlier = i == 0 ? nullptr : states[whole].if_object();
    boost::json::object views = *state;
    views.erase("shown");
    bool same = earlier != nullptr && earlier->size() == state->size();
    if (same) {
      for (const auto& [key, value] : views) {
        const boost::json::value* before = earlier->if_contains(key);
        if (before == nullptr || *before != value) {
          same = false;
          break;
        }
      }
    }
    if (same && boost::json::serialize(views).size() > kRecordedRepeatBytes) {
      boost::json::object folded;
      folded["shown"] = (*state)["shown"];
      folded["viewsAsInState"] = whole;
      *state = std::move(folded);
    } else {
      whole = i;
    }
  }
  return states;
}

}  // namespace platform
