// File: tests/e2e/campaign_payload.h
//
// The campaign notification the service program's end-to-end tests deliver, and what the
// device shows for it when the attachment is not added. Shared by the program's own tests
// and its fault matrix, so that both deliver the same payload and expect the same fallback.
//
// Thread contract: plain functions of their arguments.

#pragma once

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <string>

namespace e2e {

// The campaign payload with one attachment of `type` at `url`.
inline std::string payloadJSON(const std::string& url, const std::string& type = "jpg") {
  return R"({"aps":{"alert":{"title":"Sunflower season","body":"New pictures are in."},)"
         R"("mutable-content":1,"category":"expanded","thread-id":"garden"},)"
         R"("ab":{"att":{"url":")" +
         url + R"(","type":")" + type + R"("}}})";
}

// What the device shows for the payload as it came: its texts, the whole payload as user
// info, no attachment.
inline boost::json::value originalContent(const std::string& payload) {
  boost::json::object content;
  content["title"] = "Sunflower season";
  content["subtitle"] = "";
  content["body"] = "New pictures are in.";
  content["categoryIdentifier"] = "expanded";
  content["threadIdentifier"] = "garden";
  content["userInfo"] = boost::json::parse(payload);
  content["attachments"] = boost::json::array();
  return content;
}

}  // namespace e2e
