// The service program's record of what the extension read from the payload ("payloadReads"
// in --result): for every way the campaign reader stops without an attachment, the read
// that stopped it, with its code and key, and for a payload it reads whole, every read with
// the texts it was given. The program runs as a process, as the review runs it.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::kServiceProgram;
using platform::testing::closedPort;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;

// A notification the extension runs for, with `campaign` as the rest of its top level.
std::string notification(const std::string& campaign) {
  std::string payload = R"({"aps":{"alert":"Sunflower season","mutable-content":1}})";
  if (!campaign.empty()) payload.insert(payload.size() - 1, "," + campaign);
  return payload;
}

// The program's "payloadReads" for `payload`; a run that does not exit 0 is a failure.
boost::json::object payloadReads(const std::string& payload) {
  const TempDir dir;
  const fs::path file = dir.writeFile("notification.json", payload);
  const fs::path result = dir.path() / "result.json";
  const auto run = runProgram(kServiceProgram,
                              {"--notification", file.string(), "--result", result.string(),
                               "--tmp-dir", dir.makeDirectory("downloads").string()},
                              dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  if (run.status != 0) return {};
  return boost::json::parse(readFile(result)).as_object().at("payloadReads").as_object();
}

struct StopRow {
  const char* name;
  std::string campaign;  // the payload's keys beside "aps"
  std::string stop;      // the record's "stop", as JSON
};

TEST(PayloadReadsTest, EveryWayTheReaderStopsIsTheReadThatStoppedIt) {
  const std::vector<StopRow> rows{
      {"no campaign", "", R"({"code":"absent","key":["ab"],"asked":"dictionary","found":"absent"})"},
      {"campaign not a dictionary", R"("ab":"summer")",
       R"({"code":"not-a-dictionary","key":["ab"],"asked":"dictionary","found":"string"})"},
      {"campaign a list", R"("ab":[{"att":{}}])",
       R"({"code":"not-a-dictionary","key":["ab"],"asked":"dictionary","found":"array"})"},
      {"no attachment", R"("ab":{"campaign":"summer"})",
       R"({"code":"absent","key":["ab","att"],"asked":"dictionary","found":"absent"})"},
      {"attachment a list", R"("ab":{"att":[{"url":"https://cdn.example/a.jpg","type":"jpg"}]})",
       R"({"code":"not-a-dictionary","key":["ab","att"],"asked":"dictionary","found":"array"})"},
      {"attachment without url", R"("ab":{"att":{"type":"jpg"}})",
       R"({"code":"absent","key":["ab","att","url"],"asked":"string","found":"absent"})"},
      {"url a number", R"("ab":{"att":{"url":42,"type":"jpg"}})",
       R"({"code":"not-a-string","key":["ab","att","url"],"asked":"string","found":"number"})"},
      {"url in another case", R"("ab":{"att":{"URL":"https://cdn.example/a.jpg","type":"jpg"}})",
       R"({"code":"absent","key":["ab","att","url"],"asked":"string","found":"absent"})"},
      {"url that does not parse", R"("ab":{"att":{"url":"https://cdn.example/a b.jpg"}})",
       R"({"code":"not-a-url","key":["ab","att","url"],"asked":"url","found":"string"})"},
      {"empty url", R"("ab":{"att":{"url":"","type":"jpg"}})",
       R"({"code":"not-a-url","key":["ab","att","url"],"asked":"url","found":"string"})"},
      {"attachment without type", R"("ab":{"att":{"url":"https://cdn.example/a.jpg"}})",
       R"({"code":"absent","key":["ab","att","type"],"asked":"string","found":"absent"})"},
      {"type a number", R"("ab":{"att":{"url":"https://cdn.example/a.jpg","type":3}})",
       R"({"code":"not-a-string","key":["ab","att","type"],"asked":"string","found":"number"})"},
      {"type null", R"("ab":{"att":{"url":"https://cdn.example/a.jpg","type":null}})",
       R"({"code":"not-a-string","key":["ab","att","type"],"asked":"string","found":"null"})"},
  };
  for (const StopRow& row : rows) {
    SCOPED_TRACE(row.name);
    const boost::json::object reads = payloadReads(notification(row.campaign));
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.at("decision"), "stopped");
    EXPECT_EQ(reads.at("stop"), boost::json::parse(row.stop));
    // The reader stops at the read that did not give what it asked for: it is the last one.
    const boost::json::array& list = reads.at("reads").as_array();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back().at("key"), reads.at("stop").at("key"));
    EXPECT_EQ(list.back().at("answered"), false);
  }
}

TEST(PayloadReadsTest, APayloadReadWholeListsEveryReadWithTheTextsItGave) {
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/media/a.jpg";
  const boost::json::object reads = payloadReads(
      notification(R"("ab":{"att":{"url":")" + url + R"(","type":"JPG","extra":1}})"));
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.at("decision"), "completed");
  EXPECT_TRUE(reads.at("stop").is_null());
  const boost::json::value expected = boost::json::parse(
      R"([{"key":["ab"],"asked":"dictionary","found":"dictionary","answered":true},)"
      R"({"key":["ab","att"],"asked":"dictionary","found":"dictionary","answered":true},)"
      R"({"key":["ab","att","url"],"asked":"string","found":"string","answered":true,"text":")" +
      url +
      R"("},{"key":["ab","att","url"],"asked":"url","found":"string","answered":true},)"
      R"({"key":["ab","att","type"],"asked":"string","found":"string","answered":true,"text":"JPG"}])");
  EXPECT_EQ(reads.at("reads"), expected) << boost::json::serialize(reads.at("reads"));
}

TEST(PayloadReadsTest, NothingIsReadWhenTheExtensionDoesNotRun) {
  // Without mutable-content the device shows the notification as it came.
  const boost::json::object reads = payloadReads(
      R"({"aps":{"alert":"Sunflower season"},"ab":{"att":{"url":"https://cdn.example/a.jpg"}}})");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads, boost::json::parse(R"({"decision":"nothing-read","stop":null,"reads":[]})"));
}

}  // namespace
