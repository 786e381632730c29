/*
 * Checks the path from a notification file to a request: read the bytes within a size limit, parse
 * them as a JSON object of bounded depth, build the content from its `aps` dictionary, and wrap
 * that in a request with an identifier. Reading, parsing and building answer with either a value
 * or a HostError, and the tests pin the error's exit status and line. Other tests cover the
 * questions asked of a parsed payload: whether it has mutable content, shows an alert or carries a
 * web address.
 */
#include "platform/host/shared/notification_payload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <regex>
#include <set>
#include <string>

#include "platform/foundation/process_context.h"
#include "platform/host/shared/host_error.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using ::testing::HasSubstr;

std::string nested(std::size_t levels) {
  // `levels` objects, the innermost empty: {"a":{"a":{}}} is three levels.
  std::string text;
  // `levels` must be at least 1, since levels - 1 is unsigned. For 3 this adds two openers, to
  // which the {} and two closing braces are added.
  for (std::size_t i = 1; i < levels; ++i) text += "{\"a\":";
  text += "{}";
  text += std::string(levels - 1, '}');
  return text;
}

TEST(NotificationPayloadTest, ParsesAnObjectUpToThirtyTwoLevels) {
  // The limit counts objects and arrays together: the last row has one object around 31 arrays,
  // exactly 32 levels.
  const struct {
    const char* label;
    std::string text;
  } kCases[] = {
      {"empty object", "{}"},
      {"with whitespace", " \n\t{\"aps\": {\"alert\": \"hi\"}}\r\n"},
      {"thirty-two levels", nested(32)},
      {"arrays count as levels", "{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const auto payload = parseNotificationPayload(test.text, "p.json");
    ASSERT_TRUE(payload.ok()) << payload.error().line();
    EXPECT_EQ(**payload, boost::json::parse(test.text).as_object());
  }
}

TEST(NotificationPayloadTest, RefusesWhatIsNotAnObjectWithLineAndColumn) {
  // Positions count from 1 and name the character that could not be taken: the t of `tru` at
  // column 10, or the brace after the trailing comma at column 9. Text that ends early is reported
  // just past its end. For depth, each {"a": is five characters, so 32 of them fill 160 columns
  // and the 33rd brace is at 161; with arrays, one such opener and 32 brackets put the refused one
  // at 37. A value of another type is reported where it starts, past leading whitespace.
  const struct {
    const char* label;
    std::string text;
    const char* message;
  } kCases[] = {
      {"syntax error", "{\n  \"aps\": tru\n}", "p.json:2:10: is not valid JSON (syntax error)"},
      {"trailing comma", "{\"a\": 1,}", "p.json:1:9: is not valid JSON (syntax error)"},
      {"extra data", "{} {}", "p.json:1:4: is not valid JSON (extra data)"},
      {"incomplete", "{\"a\":\n", "p.json:2:1: is not valid JSON (incomplete JSON)"},
      {"empty", "", "p.json:1:1: is not valid JSON (incomplete JSON)"},
      {"bad UTF-8", "{\"a\": \"\xff\"}", "p.json:1:8: is not valid JSON (syntax error)"},
      {"thirty-three levels", nested(33), "p.json:1:161: expected JSON nested at most 32 levels deep"},
      {"too deep in arrays", "{\"a\":" + std::string(32, '['), 
       "p.json:1:37: expected JSON nested at most 32 levels deep"},
      {"an array", "\n  [1, 2]", "p.json:2:3: expected a JSON object, not an array"},
      {"a string", "\"aps\"", "p.json:1:1: expected a JSON object, not a string"},
      {"a number", "4096", "p.json:1:1: expected a JSON object, not a number"},
      {"null", "null", "p.json:1:1: expected a JSON object, not null"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const auto payload = parseNotificationPayload(test.text, "p.json");
    ASSERT_FALSE(payload.ok());
    const HostError& error = payload.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitDataError);
    EXPECT_EQ(error.line(), test.message);
  }
}

TEST(NotificationPayloadTest, ReadsTheFileWithinTheSizeLimit) {
  testing::TempDir dir;
  const std::string text = "{\"aps\":{\"alert\":\"" + std::string(100, 'x') + "\"}}";  // 118 bytes
  auto file = dir.writeFile("p.json", text);
  // The limit is inclusive: a file of exactly that many bytes is read, and a limit one byte lower
  // refuses it.
  const struct {
    std::size_t limit;
    bool accepted;
  } kCases[] = {{text.size(), true}, {4096, true}, {text.size() - 1, false}, {1, false}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.limit);
    const auto payload = readNotificationPayload(file, test.limit);
    EXPECT_EQ(payload.ok(), test.accepted);
    if (!test.accepted) {
      ASSERT_FALSE(payload.ok());
      const HostError& error = payload.error();
      ASSERT_FALSE(error.fault.what.empty());
      // Too large a file is a data error, although its line says it cannot be read; missing files
      // and those that are not regular give kExitNoInput in the next test.
      EXPECT_EQ(error.exitStatus, kExitDataError);
      EXPECT_EQ(error.line(), file.string() + ": cannot be read: it is larger than " +
                                  std::to_string(test.limit) +
                                  " bytes (the limit; see --max-payload-bytes)");
    }
  }
}

TEST(NotificationPayloadTest, AFileThatCannotBeReadIsNoInput) {
  testing::TempDir dir;
  dir.makeDirectory("folder");
  // A FIFO with no writer: opening it for reading would wait for good.
  const std::filesystem::path fifo = dir.path() / "fifo.json";
  // Mode 0600 lets the test's user open the FIFO, so the refusal must come from its type and not
  // from its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A missing file gives the system's text, while the others name the kind of file found. A device
  // is refused even though reading /dev/null would simply end at once.
  const struct {
    std::filesystem::path file;
    const char* reason;
  } kCases[] = {
      {dir.path() / "missing.json", "No such file or directory"},
      {dir.path() / "folder", "it is a directory, not a regular file"},
      {fifo, "it is a FIFO, not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.file);
    const auto payload = readNotificationPayload(test.file, kDefaultMaximumPayloadBytes);
    ASSERT_FALSE(payload.ok());
    const HostError& error = payload.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitNoInput);
    EXPECT_EQ(error.line(), test.file.string() + ": cannot be read: " + test.reason);
  }
}

TEST(NotificationPayloadTest, AReadThatFailsIsNoInputWithTheSystemsReason) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.writeFile("p.json", R"({"aps": {"alert": "hi"}})");
  // `failFrom` is the number of the first read that fails, counted from 1. The whole file arrives
  // in one read, so a fault set for the second is never met.
  const struct {
    int errorNumber;
    std::size_t failFrom;
    const char* reason;  // empty: the read succeeds
  } kCases[] = {
      {EIO, 1, "Input/output error"},
      {EACCES, 1, "Permission denied"},
      {EIO, 2, ""},  // only a later read would fail
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.reason);
    // The context takes ownership, so a plain pointer is kept to ask for the count of reads; it is
    // valid until `environment` ends with this round of the loop.
    auto* failing = new testing::FailingOperatingSystem(test.errorNumber, test.failFrom);
    const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
    const auto payload = readNotificationPayload(file, kDefaultMaximumPayloadBytes);
    // The count is one after a failure too, so a failed read is not tried again.
    EXPECT_EQ(failing->reads(), 1u);
    if (*test.reason == '\0') {
      EXPECT_TRUE(payload.ok());
      continue;
    }
    ASSERT_FALSE(payload.ok());
    const HostError& error = payload.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitNoInput);
    EXPECT_EQ(error.line(), file.string() + ": cannot be read: " + test.reason);
  }
}

TEST(NotificationPayloadTest, BuildsTheContentTheDeviceShows) {
  // A field that is missing or has the wrong type becomes empty text, and the content is still
  // built. An alert that is plain text fills the body and leaves the title and subtitle empty; one
  // that is neither text nor a dictionary fills nothing.
  const struct {
    const char* label;
    const char* payload;
    const char* title;
    const char* subtitle;
    const char* body;
    const char* category;
    const char* thread;
  } kCases[] = {
      {"alert text is the body", R"({"aps":{"alert":"Hello"}})", "", "", "Hello", "", ""},
      {"alert dictionary",
       R"({"aps":{"alert":{"title":"T","subtitle":"S","body":"B"},"category":"expanded",
           "thread-id":"t1","badge":3,"sound":"default"}})",
       "T", "S", "B", "expanded", "t1"},
      {"missing fields are empty", R"({"aps":{"alert":{"title":"T"}}})", "T", "", "", "", ""},
      {"wrongly typed fields are empty",
       R"({"aps":{"alert":{"title":1,"body":["B"]},"category":true,"thread-id":{}}})", "", "", "",
       "", ""},
      {"alert of another type", R"({"aps":{"alert":42}})", "", "", "", "", ""},
      {"no aps", R"({"ab":{"att":{}}})", "", "", "", "", ""},
      {"empty aps", R"({"aps":{}})", "", "", "", "", ""},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const auto payload = parseNotificationPayload(test.payload, "p.json");
    ASSERT_TRUE(payload.ok()) << payload.error().line();
    const auto read = notificationContentFromPayload(*payload, "p.json");
    ASSERT_TRUE(read.ok()) << read.error().line();
    const std::shared_ptr<UNNotificationContent>& content = *read;
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->title(), test.title);
    EXPECT_EQ(content->subtitle(), test.subtitle);
    EXPECT_EQ(content->body(), test.body);
    EXPECT_EQ(content->categoryIdentifier(), test.category);
    EXPECT_EQ(content->threadIdentifier(), test.thread);
    ASSERT_NE(content->userInfo(), nullptr);
    EXPECT_EQ(*content->userInfo(), **payload);  // the whole payload, aps included
    EXPECT_TRUE(content->attachments().empty());
  }
}

TEST(NotificationPayloadTest, TheDeliveredContentIsReadOnly) {
  const auto payload = parseNotificationPayload(R"({"aps":{"alert":"Hi"}})", "p.json");
  ASSERT_TRUE(payload.ok());
  const auto read = notificationContentFromPayload(*payload, "p.json");
  ASSERT_TRUE(read.ok());
  const std::shared_ptr<UNNotificationContent>& content = *read;
  ASSERT_NE(content, nullptr);
  // The object itself must be of the plain type: were it a mutable one behind a base pointer, a
  // receiver could cast it and change the delivered content.
  EXPECT_EQ(std::dynamic_pointer_cast<UNMutableNotificationContent>(content), nullptr);
  auto copy = std::dynamic_pointer_cast<UNMutableNotificationContent>(content->mutableCopy());
  ASSERT_NE(copy, nullptr);
  copy->setBody("changed");
  EXPECT_EQ(content->body(), "Hi");
}

TEST(NotificationPayloadTest, ApsThatIsNotADictionaryIsADataError) {
  const struct {
    const char* payload;
    const char* kind;
  } kCases[] = {
      {R"({"aps":"alert"})", "a string"},
      {R"({"aps":[]})", "an array"},
      {R"({"aps":null})", "null"},
      {R"({"aps":1})", "a number"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    const auto payload = parseNotificationPayload(test.payload, "p.json");
    // Parsing succeeds because each payload is a JSON object; the type of `aps` is checked when
    // the content is built. A null counts as a wrong type, unlike a payload with no `aps`, which
    // gives empty content.
    ASSERT_TRUE(payload.ok());
    const auto content = notificationContentFromPayload(*payload, "p.json");
    ASSERT_FALSE(content.ok());
    const HostError& error = content.error();
    ASSERT_FALSE(error.fault.what.empty());
    EXPECT_EQ(error.exitStatus, kExitDataError);
    EXPECT_EQ(error.line(), std::string("p.json: aps: expected a dictionary, not ") + test.kind);
  }
}

TEST(NotificationPayloadTest, OnlyTheNumberOneMeansMutableContent) {
  // The value is compared as a number, so 1.0 counts as 1, while true and the string "1" do not.
  // The key is matched with its letter case, and only inside `aps`.
  const struct {
    const char* payload;
    bool mutableContent;
  } kCases[] = {
      {R"({"aps":{"mutable-content":1}})", true},
      {R"({"aps":{"mutable-content":1.0}})", true},
      {R"({"aps":{"mutable-content":true}})", false},
      {R"({"aps":{"mutable-content":"1"}})", false},
      {R"({"aps":{"mutable-content":0}})", false},
      {R"({"aps":{"mutable-content":2}})", false},
      {R"({"aps":{"mutable-content":-1}})", false},
      {R"({"aps":{"mutable-content":[1]}})", false},
      {R"({"aps":{}})", false},
      {R"({"aps":"x","mutable-content":1})", false},
      {R"({"mutable-content":1})", false},
      {R"({"aps":{"Mutable-Content":1}})", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    // This asks the parsed object directly, so an `aps` of the wrong type is just a no here and
    // not the error that building the content gives.
    EXPECT_EQ(payloadHasMutableContent(boost::json::parse(test.payload).as_object()),
              test.mutableContent);
  }
}

TEST(NotificationPayloadTest, OnlyANotificationWithTextShowsAnAlert) {
  // An alert needs some text: a non-empty string, or a dictionary with a non-empty title, subtitle
  // or body, or one of the three localisation keys. The keys count without a strings table being
  // given. Arguments or a launch image alone show nothing.
  const struct {
    const char* payload;
    bool alert;
  } kCases[] = {
      {R"({"aps":{"alert":"Hello"}})", true},
      {R"({"aps":{"alert":{"title":"T"}}})", true},
      {R"({"aps":{"alert":{"subtitle":"S"}}})", true},
      {R"({"aps":{"alert":{"body":"B"}}})", true},
      {R"({"aps":{"alert":{"loc-key":"K"}}})", true},
      {R"({"aps":{"alert":{"title-loc-key":"K"}}})", true},
      {R"({"aps":{"alert":{"subtitle-loc-key":"K"}}})", true},
      {R"({"aps":{"content-available":1}})", false},
      {R"({"aps":{"sound":"default"}})", false},
      {R"({"aps":{"badge":3,"mutable-content":1}})", false},
      {R"({"aps":{"alert":""}})", false},
      {R"({"aps":{"alert":{}}})", false},
      {R"({"aps":{"alert":{"title":"","body":""}}})", false},
      {R"({"aps":{"alert":{"title":7,"loc-args":["a"],"launch-image":"x.png"}}})", false},
      {R"({"aps":{"alert":42}})", false},
      {R"({"aps":{"alert":["Hello"]}})", false},
      {R"({"aps":"Hello"})", false},
      {R"({"alert":"Hello"})", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    EXPECT_EQ(payloadShowsAlert(boost::json::parse(test.payload).as_object()), test.alert);
  }
}

TEST(NotificationPayloadTest, AWebAddressAnywhereInTheOwnDataIsFound) {
  const struct {
    const char* payload;
    bool carries;
  } kCases[] = {
      {R"({"aps":{"alert":"A"},"ab":{"att":{"url":"https://cdn.example.com/a.jpg"}}})", true},
      {R"({"aps":{},"media":"http://example.com/v.mp4"})", true},
      {R"({"aps":{},"x":[1,{"y":[null,"HTTPS://EXAMPLE.COM/"]}]})", true},
      {R"({"aps":{},"x":"Http://example.com"})", true},
      // The device's own dictionary is not the extension's data.
      {R"({"aps":{"alert":"https://example.com/a.jpg"}})", false},
      {R"({"aps":{},"x":"see https://example.com"})", false},
      {R"({"aps":{},"x":"ftp://example.com/a.jpg"})", false},
      {R"({"aps":{},"x":"https:"})", false},
      {R"({"aps":{},"x":"https://"})", true},
      {R"({"aps":{},"https://example.com":1})", false},  // a key names nothing to fetch
      {R"({"aps":{},"x":{"y":[true,2.5,{}]}})", false},
      {R"({})", false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.payload);
    EXPECT_EQ(payloadCarriesWebAddress(boost::json::parse(test.payload).as_object()),
              test.carries);
  }
}

TEST(NotificationPayloadTest, LocalisationKeysTakeTheirTextFromTheStringsTable) {
  // A percent sign in a table's text is written %%, so SALE with the argument 20 gives `20% off`.
  const NSLocalizableStrings strings({
      NSStringsTable{{"GREETING_TITLE", "Hello %@"},
                     {"NEW_ITEMS", "%1$@ new items in %2$@"},
                     {"SWAPPED", "%2$@ before %1$@"},
                     {"SALE", "%@%% off"}},
  });
  // Arguments keep their places: in [7,"y"] the 7 becomes empty text but still takes the first
  // place, so y stays the second and the body is ` new items in y`. A missing argument is empty
  // too, which leaves the trailing space in `4 new items in `.
  const struct {
    const char* label;
    const char* alert;
    const char* title;
    const char* subtitle;
    const char* body;
  } kCases[] = {
      {"each key with its arguments",
       R"({"title-loc-key":"GREETING_TITLE","title-loc-args":["Ana"],
           "subtitle-loc-key":"SALE","subtitle-loc-args":["20"],
           "loc-key":"NEW_ITEMS","loc-args":["3","the garden"]})",
       "Hello Ana", "20% off", "3 new items in the garden"},
      {"positional arguments in another order",
       R"({"loc-key":"SWAPPED","loc-args":["one","two"]})", "", "", "two before one"},
      {"a key the table lacks is its own format",
       R"({"loc-key":"Only %@ left","loc-args":["2"]})", "", "", "Only 2 left"},
      {"the key wins over the plain field it stands in for",
       R"({"title":"Plain title","title-loc-key":"GREETING_TITLE","title-loc-args":["Bo"],
           "body":"Plain body","loc-key":"NEW_ITEMS","loc-args":["1","x"]})",
       "Hello Bo", "", "1 new items in x"},
      {"plain fields where there is no key",
       R"({"title":"Plain title","loc-key":"SALE","loc-args":["5"]})", "Plain title", "",
       "5% off"},
      {"too few arguments leave their placeholders empty",
       R"({"loc-key":"NEW_ITEMS","loc-args":["4"]})", "", "", "4 new items in "},
      {"no argument list at all", R"({"title-loc-key":"GREETING_TITLE"})", "Hello ", "", ""},
      {"an argument that is not a string is empty",
       R"({"loc-key":"NEW_ITEMS","loc-args":[7,"y"]})", "", "", " new items in y"},
      {"a key that is not a string leaves the plain field",
       R"({"body":"Plain body","loc-key":12})", "", "", "Plain body"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const auto payload =
        parseNotificationPayload(std::string(R"({"aps":{"alert":)") + test.alert + "}}", "p.json");
    ASSERT_TRUE(payload.ok()) << payload.error().line();
    const auto read = notificationContentFromPayload(*payload, "p.json", &strings);
    ASSERT_TRUE(read.ok()) << read.error().line();
    const std::shared_ptr<UNNotificationContent>& content = *read;
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->title(), test.title);
    EXPECT_EQ(content->subtitle(), test.subtitle);
    EXPECT_EQ(content->body(), test.body);
  }
}

TEST(NotificationPayloadTest, EachRequestGetsAFreshIdentifier) {
  auto content = std::make_shared<UNNotificationContent>();
  // The pattern is an upper-case version 4 UUID: the third group starts with 4 for the version and
  // the fourth with 8, 9, A or B for the variant.
  const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto request = notificationRequestWithContent(content);
    // Shared pointers compare by address, so the request must hold the very content it was given,
    // not a copy.
    EXPECT_EQ(request->content(), content);
    EXPECT_TRUE(std::regex_match(request->identifier(), uuid)) << request->identifier();
    seen.insert(request->identifier());
  }
  // A set drops repeats, so 20 entries mean that no identifier came twice.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(NotificationPayloadTest, StandardInputIsNamedAsSuch) {
  // A lone `-` is the usual sign for standard input and is spelled out for messages, while a path
  // is kept as given.
  EXPECT_EQ(notificationFileName("-"), "standard input");
  EXPECT_EQ(notificationFileName("dir/p.json"), "dir/p.json");
}

}  // namespace
}  // namespace platform
