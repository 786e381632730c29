// File: platform/uikit/storyboard/storyboard_values.cc
//
// The storyboard reader's messages and its readers of attribute values.

#include <cmath>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/foundation/file_fault.h"
#include "platform/uikit/storyboard/storyboard_reader_internal.h"

namespace platform::storyboard {

// ---- messages ----

bool Reader::fail(const xmlNode* element, std::string_view what,
                  std::optional<std::string_view> attributeName) {
  FileFault fault;
  fault.kind = FileFault::Kind::kUnexpected;
  fault.file = fileName_;
  fault.what = std::string(what);
  if (element != nullptr) {
    fault.line = static_cast<std::size_t>(std::max(lineOf(element), 0L));
    fault.within = describe(element);
    if (attributeName) {
      std::optional<std::string_view> value = attribute(element, *attributeName);
      fault.within += " " + std::string(*attributeName);
      if (value) fault.within += "=\"" + shown(*value) + "\"";
    }
  }
  error_ = NSErrorWithFileFault(fault);
  return false;
}

void Reader::note(const xmlNode* element, std::string_view what) {
  file_->notes.push_back(fileName_ + ":" + std::to_string(lineOf(element)) + ": " +
                         describe(element) + ": " + std::string(what));
}

std::string Reader::shown(std::string_view text) {
  constexpr std::size_t kShown = 60;
  std::string out;
  for (char c : text.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\u{";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      out += '}';
    } else {
      out += c;
    }
  }
  if (text.size() > kShown) out += "...";
  return out;
}

std::string Reader::describe(const xmlNode* element) {
  std::string text = "<" + shown(nameOf(element));
  for (std::string_view name : {std::string_view("key"), std::string_view("id")}) {
    if (auto value = attribute(element, name)) text += " " + std::string(name) + "=\"" + shown(*value) + "\"";
  }
  return text + ">";
}

// ---- attribute values ----

bool Reader::readBool(const xmlNode* element, std::string_view name, std::string_view value,
                      bool& out) {
  if (value == "YES") {
    out = true;
  } else if (value == "NO") {
    out = false;
  } else {
    return fail(element, "expected YES or NO", name);
  }
  return true;
}

bool Reader::readNumber(const xmlNode* element, std::string_view name, std::string_view value,
                        double lowest, double highest, double& out) {
  double number = 0.0;
  const char* end = value.data() + value.size();
  auto [rest, ec] = std::from_chars(value.data(), end, number);
  if (ec != std::errc() || rest != end || value.empty() || !std::isfinite(number) ||
      number < lowest || number > highest) {
    return fail(element,
                "expected a number from " + numberText(lowest) + " to " + numberText(highest),
                name);
  }
  out = number;
  return true;
}

std::string Reader::numberText(double number) {
  std::string text = std::to_string(number);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

bool Reader::readWhole(const xmlNode* element, std::string_view name, std::string_view value,
                       long lowest, long highest, long& out) {
  long number = 0;
  const char* end = value.data() + value.size();
  auto [rest, ec] = std::from_chars(value.data(), end, number);
  if (ec != std::errc() || rest != end || value.empty() || number < lowest || number > highest) {
    return fail(element,
                "expected a whole number from " + std::to_string(lowest) + " to " +
                    std::to_string(highest),
                name);
  }
  out = number;
  return true;
}

bool Reader::readName(const xmlNode* element, std::string_view name, std::string_view value,
                      std::string& out) {
  if (value.empty()) return fail(element, "expected a name, not the empty text", name);
  if (value.size() > kMaxNameBytes) {
    return fail(element, "expected a name of at most " + std::to_string(kMaxNameBytes) + " bytes",
                name);
  }
  out.assign(value);
  return true;
}

bool Reader::readText(const xmlNode* element, std::string_view name, std::string_view value,
                      std::string& out) {
  if (value.size() > kInterfaceFileMaxTextBytes) {
    return fail(element,
                "expected a text of at most " + std::to_string(kInterfaceFileMaxTextBytes) +
                    " bytes",
                name);
  }
  out.assign(value);
  return true;
}

bool Reader::readPriority(const xmlNode* element, std::string_view name, std::string_view value,
                          std::optional<UILayoutPriority>& out) {
  double number = 0.0;
  if (!readNumber(element, name, value, 1.0, 1000.0, number)) return false;
  out = static_cast<UILayoutPriority>(number);
  return true;
}

std::optional<std::string_view> Reader::required(const xmlNode* element, std::string_view name,
                                                 std::string_view what) {
  std::optional<std::string_view> value = attribute(element, name);
  if (!value) {
    fail(element, "expected the attribute " + std::string(name) + " (" + std::string(what) + ")");
  }
  return value;
}

}  // namespace platform::storyboard
