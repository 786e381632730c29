/*
 * Turns the JSON of a push notification into the content and request objects that an extension is
 * given. The text is read from a file or standard input, parsed with a depth limit and kept as one
 * shared, constant JSON object. The content is built from its "aps" dictionary, with localisation
 * keys resolved through the bundle's strings tables, and carries the whole object as its user
 * info. Separate predicates look at the same object for the mutable-content flag, for an alert to
 * show and for web addresses. Bad input comes back as a HostError that names the source.
 */
#include "platform/host/shared/notification_payload.h"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cctype>
#include <vector>

#include "platform/foundation/ascii_case.h"
#include "platform/foundation/file_fault.h"
#include "platform/foundation/json_document.h"
#include "platform/host/shared/file_bytes.h"
#include "platform/host/shared/host_error.h"

namespace platform {
namespace {

// The content as the device delivers it: read-only, so that an extension which wants to
// change it has to make its own mutable copy, as on the device.
class DeliveredNotificationContent final : public UNNotificationContent {
 public:
  explicit DeliveredNotificationContent(const UNNotificationContent& content)
      : UNNotificationContent(content) {}
};

// A missing member and one of another kind both give the empty text, so a wrongly typed field such
// as a numeric title is not an error.
std::string stringOrEmpty(const boost::json::object& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (const auto* text = it->value().if_string()) return std::string(*text);
  return {};
}

// The arguments of a localisation key: the list's texts, an element of another kind as the
// empty text (the payload's list is of strings).
std::vector<std::string> localizationArguments(const boost::json::object& alert,
                                               std::string_view key) {
  std::vector<std::string> arguments;
  const boost::json::value* value = alert.if_contains(key);
  const auto* list = value != nullptr ? value->if_array() : nullptr;
  if (list == nullptr) return arguments;
  arguments.reserve(list->size());
  for (const boost::json::value& item : *list) {
    const auto* text = item.if_string();
    // An element that is not a string still takes its place, so that the numbers in a format stay
    // right: ["a", 5, "c"] becomes a, the empty text and c, and %3$@ still gives c.
    arguments.emplace_back(text != nullptr ? std::string(*text) : std::string());
  }
  return arguments;
}

// One field of an alert dictionary: the text of its localisation key when that is a
// string, else the plain field.
std::string alertField(const boost::json::object& alert, std::string_view plain,
                       std::string_view locKey, std::string_view locArgs,
                       const NSLocalizableStrings& strings) {
  // The localisation key wins over the plain field even when no table has it; the key itself is
  // then the text. Only a key that is not a string falls back to the plain field.
  if (const boost::json::value* key = alert.if_contains(locKey)) {
    if (const auto* name = key->if_string()) {
      return strings.localizedText(*name, localizationArguments(alert, locArgs));
    }
  }
  return stringOrEmpty(alert, plain);
}

}  // namespace

std::string notificationFileName(const std::filesystem::path& file) {
  return file == "-" ? std::string("standard input") : file.string();
}

HostResult<NotificationPayload> readNotificationPayload(const std::filesystem::path& file,
                                                       std::size_t maxBytes) {
  const std::string where = notificationFileName(file);
  FileBytes input = readFileBytes(file, maxBytes, true);
  if (!input.ok()) {
    return HostError::of(HostInput::kNotificationFile,
                         FileFault::unreadable(where, input, maxBytes,
                                               "the limit; see --max-payload-bytes"));
  }
  return parseNotificationPayload(input.bytes, where);
}

HostResult<NotificationPayload> parseNotificationPayload(std::string_view text,
                                                        std::string_view where) {
  JSONParseFailure failure;
  std::optional<boost::json::value> value = parseJSONDocument(text, kMaximumPayloadDepth, &failure);
  if (!value) {
    return HostError::of(HostInput::kNotificationFile,
                         FileFault::invalidJSON(std::string(where), failure, kMaximumPayloadDepth));
  }
  if (!value->is_object()) {
    // The text has parsed as JSON, so it holds a character other than these four kinds of white
    // space, and the search finds the start of the value.
    const JSONTextPosition start = JSONPositionOf(text, text.find_first_not_of(" \t\r\n"));
    return HostError::of(HostInput::kNotificationFile,
                         FileFault::unexpected(std::string(where), {}, "a JSON object",
                                               JSONKindName(*value))
                             .at(start.line, start.column));
  }
  // The object is moved out of the parsed value and made constant, so that it can be shared from
  // here on without anyone changing it.
  return NotificationPayload(
      std::make_shared<const boost::json::object>(std::move(value->get_object())));
}

HostResult<std::shared_ptr<UNNotificationContent>> notificationContentFromPayload(
    const NotificationPayload& payload, std::string_view where,
    const NSLocalizableStrings* strings) {
  // Without tables a localisation key is shown as itself. The empty set is static, so the
  // reference below stays valid.
  static const NSLocalizableStrings kNoTables;
  const NSLocalizableStrings& tables = strings != nullptr ? *strings : kNoTables;
  UNMutableNotificationContent content;
  // The three texts start out empty and stay so when the payload has no "aps" or no alert in it;
  // neither case is an error.
  content.setTitle(std::string());
  content.setSubtitle(std::string());
  content.setBody(std::string());
  if (auto it = payload->find("aps"); it != payload->end()) {
    const auto* aps = it->value().if_object();
    if (aps == nullptr) {
      return HostError::of(HostInput::kNotificationFile,
                           FileFault::unexpected(std::string(where), "aps", "a dictionary",
                                                 JSONKindName(it->value())));
    }
    // An alert that is a string fills the body alone, and a dictionary fills all three texts. An
    // alert of another kind is passed over, while an "aps" of another kind is refused above.
    if (auto alert = aps->find("alert"); alert != aps->end()) {
      if (const auto* body = alert->value().if_string()) {
        content.setBody(std::string(*body));
      } else if (const auto* fields = alert->value().if_object()) {
        content.setTitle(alertField(*fields, "title", "title-loc-key", "title-loc-args", tables));
        content.setSubtitle(
            alertField(*fields, "subtitle", "subtitle-loc-key", "subtitle-loc-args", tables));
        content.setBody(alertField(*fields, "body", "loc-key", "loc-args", tables));
      }
    }
    content.setCategoryIdentifier(stringOrEmpty(*aps, "category"));
    content.setThreadIdentifier(stringOrEmpty(*aps, "thread-id"));
  }
  content.setUserInfo(std::move(payload));
  // The mutable object is only the builder. Its fields are copied into the read-only type, so the
  // caller's pointer does not lead to an object with setters.
  return std::shared_ptr<UNNotificationContent>(std::make_shared<DeliveredNotificationContent>(content));
}

// Only the number 1 counts, whether it was written as 1 or 1.0. The value true and the string "1"
// do not, nor does a flag outside "aps".
bool payloadHasMutableContent(const boost::json::object& payload) {
  auto aps = payload.find("aps");
  if (aps == payload.end() || !aps->value().is_object()) return false;
  const auto& fields = aps->value().get_object();
  auto flag = fields.find("mutable-content");
  if (flag == fields.end()) return false;
  const boost::json::value& value = flag->value();
  if (const auto* i = value.if_int64()) return *i == 1;
  if (const auto* u = value.if_uint64()) return *u == 1;
  if (const auto* d = value.if_double()) return *d == 1.0;
  return false;
}

// Decides from the payload alone, without the strings tables: a localisation key that is not empty
// counts as text, because the key itself is shown when no table has it. An alert whose texts are
// all empty shows nothing.
bool payloadShowsAlert(const boost::json::object& payload) {
  const boost::json::value* aps = payload.if_contains("aps");
  const boost::json::object* fields = aps != nullptr ? aps->if_object() : nullptr;
  if (fields == nullptr) return false;
  const boost::json::value* alert = fields->if_contains("alert");
  if (alert == nullptr) return false;
  if (const auto* text = alert->if_string()) return !text->empty();
  const auto* dictionary = alert->if_object();
  if (dictionary == nullptr) return false;
  for (std::string_view key :
       {"title", "subtitle", "body", "title-loc-key", "subtitle-loc-key", "loc-key"}) {
    const boost::json::value* value = dictionary->if_contains(key);
    const auto* text = value != nullptr ? value->if_string() : nullptr;
    if (text != nullptr && !text->empty()) return true;
  }
  return false;
}

// Looks for a string that starts with a web address in the values outside the top-level "aps".
// Member names are not looked at, and neither is an address further inside a text.
bool payloadCarriesWebAddress(const boost::json::object& payload) {
  const auto isWebAddress = [](std::string_view text) {
    const std::string head = asciiLowerCase(text.substr(0, 8));
    return head.starts_with("http://") || head.starts_with("https://");
  };
  // Looked through with a list of its own rather than by recursion, so that however
  // deeply a payload nests, the look costs no stack.
  std::vector<const boost::json::value*> pending;
  for (const auto& [key, value] : payload) {
    if (key != "aps") pending.push_back(&value);
  }
  // The list holds pointers into the payload, which is not changed meanwhile, so they stay valid.
  // It takes the newest entry first; the order does not matter, as one match settles the answer.
  while (!pending.empty()) {
    const boost::json::value* value = pending.back();
    pending.pop_back();
    if (const auto* text = value->if_string()) {
      if (isWebAddress(*text)) return true;
    } else if (const auto* object = value->if_object()) {
      for (const auto& member : *object) pending.push_back(&member.value());
    } else if (const auto* array = value->if_array()) {
      for (const auto& element : *array) pending.push_back(&element);
    }
  }
  return false;
}

// Wraps the content in a request with a fresh random identifier, so two calls with the same
// content give different requests.
std::shared_ptr<UNNotificationRequest> notificationRequestWithContent(
    std::shared_ptr<UNNotificationContent> content) {
  boost::uuids::random_generator generator;
  std::string identifier = boost::uuids::to_string(generator());
  // Boost writes the UUID in lower case; this raises its letters and leaves digits and hyphens
  // alone. The cast to unsigned char is what std::toupper requires, since a negative char would be
  // undefined.
  for (char& c : identifier) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return UNNotificationRequest::requestWithIdentifier(std::move(identifier), std::move(content));
}

}  // namespace platform
