/*
 * Answers typed lookups in a JSON object and tells the current context's observer about them. Each
 * lookup finds the entry, tests its type, reports once through reportRead, then returns views into
 * the object or nullopt. A caller sees no difference between a missing key and a wrong type; the
 * record keeps them apart.
 */
#include "platform/foundation/user_info.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "platform/foundation/process_context.h"
#include "platform/foundation/user_info_host.h"

namespace platform {

namespace {

// The entry under exactly `key`, or null. boost::json::object::find compares keys byte for
// byte, which is the case-sensitive lookup the payload asks for.
const boost::json::key_value_pair* entryForKey(const boost::json::object* object,
                                               std::string_view key) {
  if (object == nullptr) return nullptr;
  const auto found = object->find(key);
  return found != object->end() ? &*found : nullptr;
}

// Integer and floating-point kinds all become kNumber, so the record does not show how a number
// was stored.
UserInfoValueKind kindOf(const boost::json::key_value_pair* entry) {
  if (entry == nullptr) return UserInfoValueKind::kAbsent;
  switch (entry->value().kind()) {
    case boost::json::kind::null:
      return UserInfoValueKind::kNull;
    case boost::json::kind::bool_:
      return UserInfoValueKind::kBoolean;
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_:
      return UserInfoValueKind::kNumber;
    case boost::json::kind::string:
      return UserInfoValueKind::kString;
    case boost::json::kind::array:
      return UserInfoValueKind::kArray;
    case boost::json::kind::object:
      return UserInfoValueKind::kDictionary;
  }
  return UserInfoValueKind::kAbsent;
}

// Tells the host's record, if it keeps one, what a lookup asked and found. The key path is
// built only then: without a record a lookup costs what it always did.
void reportRead(const std::vector<std::string_view>& dictionaryPath, std::string_view key,
                UserInfoAsk asked, const boost::json::key_value_pair* entry, bool answered,
                std::string_view text = {}) {
  ProcessContext& context = ProcessContext::current();
  if (!context.observesUserInfoReads()) return;
  UserInfoReadRecord record;
  record.keyPath = dictionaryPath;
  // A found entry gives its own key, which lives in the object; an absent one leaves only the
  // caller's view, which may not outlast the call. Looking up "id" in the dictionary under "ab"
  // records the path "ab", "id".
  record.keyPath.push_back(entry != nullptr ? std::string_view(entry->key()) : key);
  record.asked = asked;
  record.found = kindOf(entry);
  record.answered = answered;
  record.text = text;
  context.reportUserInfoRead(record);
}

}  // namespace

std::optional<std::string_view> UserInfoDictionary::stringForKey(std::string_view key) const {
  const boost::json::key_value_pair* entry = entryForKey(object_, key);
  const boost::json::string* text = entry != nullptr ? entry->value().if_string() : nullptr;
  // For a number under the key, the record says kNumber and not answered, and the caller gets
  // nullopt. An empty string is still an answer: an empty view, not nullopt.
  if (text == nullptr) {
    reportRead(keyPath_, key, UserInfoAsk::kString, entry, false);
    return std::nullopt;
  }
  const std::string_view view(text->data(), text->size());
  reportRead(keyPath_, key, UserInfoAsk::kString, entry, true, view);
  return view;
}

std::optional<UserInfoDictionary> UserInfoDictionary::dictionaryForKey(std::string_view key) const {
  const boost::json::key_value_pair* entry = entryForKey(object_, key);
  const boost::json::object* dictionary =
      entry != nullptr ? entry->value().if_object() : nullptr;
  reportRead(keyPath_, key, UserInfoAsk::kDictionary, entry, dictionary != nullptr);
  if (dictionary == nullptr) return std::nullopt;
  std::vector<std::string_view> path = keyPath_;
  // Takes the entry's key rather than the argument, because the returned dictionary may outlive
  // the caller's string. The entry cannot be null here, since a dictionary was found in it.
  path.emplace_back(entry->key());
  return UserInfoDictionary(*dictionary, std::move(path));
}

std::optional<std::vector<std::string_view>> UserInfoDictionary::stringListForKey(
    std::string_view key) const {
  const boost::json::key_value_pair* entry = entryForKey(object_, key);
  const boost::json::array* list = entry != nullptr ? entry->value().if_array() : nullptr;
  if (list == nullptr) {
    reportRead(keyPath_, key, UserInfoAsk::kStringList, entry, false);
    return std::nullopt;
  }
  // An empty array skips the loop and yields an empty list, which differs from nullopt.
  std::vector<std::string_view> strings;
  strings.reserve(list->size());
  for (const boost::json::value& element : *list) {
    const boost::json::string* text = element.if_string();
    // One element of another type makes the whole list unusable, not just that element.
    if (text == nullptr) {
      // For ["a", 1] the record says kArray and not answered, and the "a" already gathered is
      // discarded.
      reportRead(keyPath_, key, UserInfoAsk::kStringList, entry, false);
      return std::nullopt;
    }
    strings.emplace_back(text->data(), text->size());
  }
  reportRead(keyPath_, key, UserInfoAsk::kStringList, entry, true);
  return strings;
}

// The observer goes to the context current at this call, while reportRead asks the one current at
// each lookup.
void UserInfoSetReadObserver(UserInfoReadObserver observer) {
  ProcessContext::current().setUserInfoReadObserver(std::move(observer));
}

}  // namespace platform
