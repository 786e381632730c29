#include "platform/foundation/user_info.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

boost::json::object objectFrom(std::string_view json) {
  return boost::json::parse(json).as_object();
}

TEST(UserInfoDictionaryTest, StringForKeyAsksForAnExactKeyAndAString) {
  const struct {
    std::string_view json;
    std::string_view key;
    std::optional<std::string_view> expected;
  } kCases[] = {
      {R"({"url": "https://x.example/a.jpg"})", "url", "https://x.example/a.jpg"},
      {R"({"url": ""})", "url", ""},
      {R"({"url": "x"})", "URL", std::nullopt},
      {R"({"URL": "x"})", "url", std::nullopt},
      {R"({"url": "x"})", "url ", std::nullopt},
      {R"({"type": "jpg"})", "url", std::nullopt},
      {R"({"url": 5})", "url", std::nullopt},
      {R"({"url": 1.5})", "url", std::nullopt},
      {R"({"url": true})", "url", std::nullopt},
      {R"({"url": null})", "url", std::nullopt},
      {R"({"url": ["x"]})", "url", std::nullopt},
      {R"({"url": {"x": "y"}})", "url", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const boost::json::object object = objectFrom(kCases[i].json);
    EXPECT_EQ(UserInfoDictionary(object).stringForKey(kCases[i].key), kCases[i].expected);
  }
}

TEST(UserInfoDictionaryTest, DictionaryForKeyReachesNestedDictionaries) {
  const boost::json::object object =
      objectFrom(R"({"ab": {"att": {"url": "u", "type": "png"}, "n": 1}, "Ab": "text",
                     "list": [], "text": "t", "null": null})");
  const UserInfoDictionary info(object);
  const auto campaign = info.dictionaryForKey("ab");
  ASSERT_TRUE(campaign.has_value());
  const auto attachment = campaign->dictionaryForKey("att");
  ASSERT_TRUE(attachment.has_value());
  EXPECT_EQ(attachment->stringForKey("url"), "u");
  EXPECT_EQ(attachment->stringForKey("type"), "png");
  EXPECT_EQ(attachment->object(), &object.at("ab").at("att").as_object());

  for (const std::string_view key : {"Ab", "AB", "list", "text", "null", "missing"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(info.dictionaryForKey(key).has_value());
  }
  EXPECT_FALSE(campaign->dictionaryForKey("n").has_value());
}

TEST(UserInfoDictionaryTest, AnAbsentObjectReadsAsTheEmptyDictionary) {
  const UserInfoDictionary info(static_cast<const boost::json::object*>(nullptr));
  EXPECT_EQ(info.object(), nullptr);
  for (const std::string_view key : {"", "ab", "extendedNotificationData"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(info.stringForKey(key).has_value());
    EXPECT_FALSE(info.dictionaryForKey(key).has_value());
    EXPECT_FALSE(info.stringListForKey(key).has_value());
  }
}

TEST(UserInfoDictionaryTest, StringListForKeyNeedsEveryElementToBeAString) {
  using List = std::vector<std::string_view>;
  const struct {
    std::string_view json;
    std::optional<List> expected;
  } kCases[] = {
      {R"({"items": ["one", "two", ""]})", List{"one", "two", ""}},
      {R"({"items": []})", List{}},
      {R"({"items": ["one", 2]})", std::nullopt},
      {R"({"items": [null, "two"]})", std::nullopt},
      {R"({"items": ["one", ["two"]]})", std::nullopt},
      {R"({"items": ["one", {"two": "three"}]})", std::nullopt},
      {R"({"items": "one"})", std::nullopt},
      {R"({"items": {"0": "one"}})", std::nullopt},
      {R"({"Items": ["one"]})", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    const boost::json::object object = objectFrom(kCases[i].json);
    EXPECT_EQ(UserInfoDictionary(object).stringListForKey("items"), kCases[i].expected);
  }
}

}  // namespace
}  // namespace platform
