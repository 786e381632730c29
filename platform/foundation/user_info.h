// File: platform/foundation/user_info.h
//
// The user-info dictionary of a notification: the payload as the host delivers it, a JSON
// object. Lookups ask for an exact, case-sensitive key and one expected type; a value of
// any other type reads as absent, never as an error (like Boost.JSON's if_string()).
//
// UserInfoDictionary is a view: it does not own the object it reads, and the object must
// outlive it and every string_view it hands out. An absent object reads as the empty
// dictionary.
//
// Each view knows the keys that lead to it from the payload's top level, so that the host's
// record of the extension's reads (user_info_host.h) names where a lookup was made.
//
// The header names the JSON object without its definition: the extensions' own code reads
// the user info through this view only, and Boost.JSON's headers would give every object
// file that includes them a static initialiser (Boost.Container's allocator_arg), code that
// would run before NSExtensionMain.
//
// Example:
//   UserInfoDictionary info(content->userInfo().get());
//   if (auto campaign = info.dictionaryForKey("ab")) { ... }

#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace boost::json {
class object;
}  // namespace boost::json

namespace platform {

class UserInfoDictionary {
 public:
  explicit UserInfoDictionary(const boost::json::object& object) : object_(&object) {}
  // Absent (null) reads as the empty dictionary.
  explicit UserInfoDictionary(const boost::json::object* object) : object_(object) {}

  [[nodiscard]] std::optional<std::string_view> stringForKey(std::string_view key) const;
  [[nodiscard]] std::optional<UserInfoDictionary> dictionaryForKey(std::string_view key) const;
  // Absent unless the value is a list and every element of it is a string.
  [[nodiscard]] std::optional<std::vector<std::string_view>> stringListForKey(
      std::string_view key) const;

  // The object read, or null for the empty dictionary.
  const boost::json::object* object() const { return object_; }
  // The keys from the payload's top level to this dictionary; empty for the top level.
  const std::vector<std::string_view>& keyPath() const { return keyPath_; }

 private:
  UserInfoDictionary(const boost::json::object& object, std::vector<std::string_view> keyPath)
      : object_(&object), keyPath_(std::move(keyPath)) {}

  const boost::json::object* object_;
  // Views of the object's own keys, which live as long as the object.
  std::vector<std::string_view> keyPath_;
};

}  // namespace platform
