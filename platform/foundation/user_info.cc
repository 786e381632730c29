#include "platform/foundation/user_info.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace platform {

namespace {

// The value under exactly `key`, or null. boost::json::object::if_contains compares keys
// byte for byte, which is the case-sensitive lookup the payload asks for.
const boost::json::value* valueForKey(const boost::json::object* object, std::string_view key) {
  return object != nullptr ? object->if_contains(key) : nullptr;
}

}  // namespace

std::optional<std::string_view> UserInfoDictionary::stringForKey(std::string_view key) const {
  const boost::json::value* value = valueForKey(object_, key);
  if (value == nullptr) return std::nullopt;
  const boost::json::string* text = value->if_string();
  if (text == nullptr) return std::nullopt;
  return std::string_view(text->data(), text->size());
}

std::optional<UserInfoDictionary> UserInfoDictionary::dictionaryForKey(std::string_view key) const {
  const boost::json::value* value = valueForKey(object_, key);
  if (value == nullptr) return std::nullopt;
  const boost::json::object* dictionary = value->if_object();
  if (dictionary == nullptr) return std::nullopt;
  return UserInfoDictionary(*dictionary);
}

std::optional<std::vector<std::string_view>> UserInfoDictionary::stringListForKey(
    std::string_view key) const {
  const boost::json::value* value = valueForKey(object_, key);
  if (value == nullptr) return std::nullopt;
  const boost::json::array* list = value->if_array();
  if (list == nullptr) return std::nullopt;
  std::vector<std::string_view> strings;
  strings.reserve(list->size());
  for (const boost::json::value& element : *list) {
    const boost::json::string* text = element.if_string();
    // One element of another type makes the whole list unusable, not just that element.
    if (text == nullptr) return std::nullopt;
    strings.emplace_back(text->data(), text->size());
  }
  return strings;
}

}  // namespace platform
