// File: platform/foundation/user_info_host.h
//
// For the host only (platform_foundation_host): the record of what the extension read from
// the payload, which the extension's own code has no business touching: one record
// per typed lookup of a UserInfoDictionary (user_info.h) and per URL-from-text parse
// (NSURL::URLWithString), made on the calling thread before the call returns, in the order
// the calls were made. The extension's own code reads the payload through those calls, so
// what it decided can be told from the record without it reporting anything. The build
// shows this header only to what links platform_foundation_host (tests/layering checks it).
//
// Thread contract: the observer is called on the thread that reads, under the process
// context's lock for it; once UserInfoSetReadObserver returns, the previous one is called
// no more.
//
// Example:
//   UserInfoSetReadObserver([](const UserInfoReadRecord& read) {
//     if (!read.answered) ... the lookup of read.keyPath found read.found ...
//   });

#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace platform {

// What a lookup asked for.
enum class UserInfoAsk {
  kDictionary,  // dictionaryForKey
  kString,      // stringForKey
  kStringList,  // stringListForKey
  kURL,         // NSURL::URLWithString, of any text
};

// What stood under the key: a JSON kind, or nothing. A URL parse always reads a string.
enum class UserInfoValueKind { kAbsent, kNull, kBoolean, kNumber, kString, kArray, kDictionary };

struct UserInfoReadRecord {
  // The dictionary's keys from the payload's top level, then the key asked for; empty for a
  // URL parse, which is of a text, not of a key. The views point into the payload's object
  // (or the parsed text) and live only for the call.
  std::vector<std::string_view> keyPath;
  UserInfoAsk asked = UserInfoAsk::kString;
  UserInfoValueKind found = UserInfoValueKind::kAbsent;
  // The lookup gave a value (a URL parse: the text parsed).
  bool answered = false;
  // The string handed out (a string lookup that answered) or the text parsed; a view into
  // the payload's object for both, so that a parse of a string the extension read can be
  // told by its address. Empty otherwise.
  std::string_view text;
};

using UserInfoReadObserver = std::function<void(const UserInfoReadRecord&)>;
// Installed once by the host before the extension runs, in the current process context
// (beside the attachment-check observer); an empty one records nothing.
void UserInfoSetReadObserver(UserInfoReadObserver observer);

}  // namespace platform
