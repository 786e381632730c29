#include "platform/host/shared/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sysexits.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/ns_url_session.h"
#include "platform/host/service/service_extension_driver.h"
#include "platform/host/shared/host_error.h"
#include "platform/host/shared/result_document.h"
#include "platform/host/shared/notification_payload.h"
#include "platform/testing/temp_dir.h"
#include "platform/usernotifications/un_notification_attachment.h"

namespace platform {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

struct Parsed {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Parsed parse(ServiceExtensionDriver& driver, std::vector<std::string> args) {
  args.insert(args.begin(), "AttachmentServiceExtension");
  std::vector<const char*> argv;
  for (const auto& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  Parsed parsed;
  parsed.status = parseExtensionCommandLine(driver, static_cast<int>(argv.size()), argv.data(),
                                            "AttachmentServiceExtension", out, err);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(CommandLineTest, TakesTheServiceOptions) {
  testing::TempDir dir;
  const std::string ca = dir.writeFile("ca.pem", "certificates").string();
  ServiceExtensionDriver driver;
  Parsed parsed = parse(
      driver, {"--notification", "p.json", "--time-limit", "1.5", "--drain=5", "--result", "r.json",
               "--tmp-dir", "downloads", "--ca-file", ca, "--max-payload-bytes", "100"});
  EXPECT_EQ(parsed.status, std::nullopt) << parsed.err;
  EXPECT_EQ(parsed.out, "");
  EXPECT_EQ(parsed.err, "");
  const ServiceExtensionOptions& options = driver.options();
  EXPECT_EQ(options.notificationFile, "p.json");
  EXPECT_EQ(options.timeLimitSeconds, 1.5);
  EXPECT_EQ(options.drainSeconds, 5.0);
  EXPECT_EQ(options.resultFile, "r.json");
  EXPECT_EQ(options.downloadDirectory, "downloads");
  EXPECT_EQ(options.certificatesFile, ca);
  EXPECT_EQ(options.maximumPayloadBytes, 100u);
}

TEST(CommandLineTest, DefaultsAreTheDevicesOwn) {
  ServiceExtensionDriver driver;
  Parsed parsed = parse(driver, {"--notification", "-"});
  EXPECT_EQ(parsed.status, std::nullopt) << parsed.err;
  const ServiceExtensionOptions& options = driver.options();
  EXPECT_EQ(options.notificationFile, "-");
  EXPECT_EQ(options.timeLimitSeconds, 30.0);
  EXPECT_EQ(options.drainSeconds, 0.0);
  EXPECT_EQ(options.resultFile, "");
  EXPECT_EQ(options.downloadDirectory, "");
  EXPECT_EQ(options.certificatesFile, "");
  EXPECT_EQ(options.maximumPayloadBytes, 4096u);
}

TEST(CommandLineTest, HelpAndVersionPrintOnStandardOutput) {
  const struct {
    std::vector<std::string> args;
    const char* printed;
  } kCases[] = {
      {{"--help"}, "--notification FILE"},
      {{"-h"}, "--time-limit SECONDS"},
      {{"--notification", "p.json", "--help"}, "Exit status:"},
      {{"--bogus", "--help"}, "--max-payload-bytes"},
      {{"--version"}, "AttachmentServiceExtension " NE_TEST_VERSION "\n"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.args.front());
    ServiceExtensionDriver driver;
    Parsed parsed = parse(driver, test.args);
    EXPECT_EQ(parsed.status, kExitSuccess);
    EXPECT_THAT(parsed.out, HasSubstr(test.printed));
    EXPECT_EQ(parsed.err, "");
  }
}

// One usage line, the program's own; every value shown by its placeholder alone, with its
// default and bounds in words in its description.
TEST(CommandLineTest, HelpHasOneUsageLineAndPlaceholdersOfOneStyle) {
  ServiceExtensionDriver driver;
  const Parsed parsed = parse(driver, {"--help"});
  ASSERT_EQ(parsed.status, kExitSuccess);
  const std::string& help = parsed.out;
  std::size_t usages = 0;
  for (std::size_t at = help.find("Usage:"); at != std::string::npos;
       at = help.find("Usage:", at + 1)) {
    ++usages;
  }
  EXPECT_EQ(usages, 1u) << help;
  EXPECT_THAT(help, HasSubstr("\nUsage: AttachmentServiceExtension --notification FILE "
                              "[--time-limit SECONDS]"));
  const struct {
    const char* option;  // the option with its placeholder and what follows it
    const char* described;
  } kCases[] = {
      {"--notification FILE REQUIRED", "The notification payload"},
      {"--time-limit SECONDS ", "serviceExtensionTimeWillExpire (default: 30)"},
      {"--drain SECONDS ", "under way (default: 0)"},
      {"--request-timeout SECONDS ", "the device's 60) (default: 60)"},
      {"--max-payload-bytes N ", "than this (1 to 1073741824) (default: 4096)"},
      {"--result FILE ", "hand-back to this JSON file\n"},
      {"--refuse-private-addresses  ", "link-local or private address"},
      {"--map-url PREFIX URL ... ", "checks and the record see the URL as it was"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.option);
    const std::size_t at = help.find(test.option);
    ASSERT_NE(at, std::string::npos) << help;
    // Up to the next option: a long placeholder puts the description on a line of its own.
    const std::string entry = help.substr(at, help.find("\n  -", at) + 1 - at);
    EXPECT_THAT(entry, HasSubstr(test.described));
  }
  for (const char* gone : {"=", "UINT", "FLOAT", "[OPTIONS]"}) {
    EXPECT_THAT(help.substr(0, help.find("Exit status:")), Not(HasSubstr(gone))) << help;
  }
}

TEST(CommandLineTest, EveryErrorIsAUsageErrorOnStandardError) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {{}, "--notification is required"},
      {{"--notification"}, "--notification: 1 required FILE missing"},
      {{"--notification", "a", "--notification", "b"}, "--notification"},
      {{"--notification", "p.json", "--bogus"}, "unexpected argument \"--bogus\""},
      {{"--bogus"}, "unexpected argument \"--bogus\""},
      {{"--notification", "p.json", "extra"}, "unexpected argument \"extra\""},
      {{"--notifcation", "p.json"}, "unexpected argument \"--notifcation\" \"p.json\": did you mean --notification?"},
      {{"--notification", "p.json", "--time-limt=3"}, "did you mean --time-limit?"},
      {{"--notification", "p.json", "--colour"}, "unexpected argument \"--colour\"\n"},
      {{"--notification", "p.json", "--time-limit", "soon"}, "--time-limit: a number of seconds"},
      {{"--notification", "p.json", "--time-limit", "-1"}, "--time-limit"},
      {{"--notification", "p.json", "--time-limit", "nan"}, "not \"nan\""},
      {{"--notification", "p.json", "--drain", "inf"}, "--drain"},
      {{"--notification", "p.json", "--drain", "1e9"}, "--drain"},
      {{"--notification", "p.json", "--max-payload-bytes", "0"}, "--max-payload-bytes"},
      {{"--notification", "p.json", "--max-payload-bytes", "many"}, "--max-payload-bytes"},
      {{"--notification", "p.json", "--ca-file", "/no/such/file.pem"}, "--ca-file"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(::testing::PrintToString(test.args));
    ServiceExtensionDriver driver;
    Parsed parsed = parse(driver, test.args);
    EXPECT_EQ(parsed.status, kExitUsage);
    EXPECT_EQ(parsed.out, "");
    EXPECT_THAT(parsed.err, StartsWith("AttachmentServiceExtension: "));
    EXPECT_THAT(parsed.err, HasSubstr(test.message));
    EXPECT_THAT(parsed.err, HasSubstr("\nUsage: AttachmentServiceExtension --notification FILE "
                                      "[--time-limit SECONDS] [--drain SECONDS]"));
  }
}

TEST(CommandLineTest, AValueOutsideItsSetNamesTheAcceptedValues) {
  CLI::App app;
  std::string appearance = "light";
  app.add_option("--appearance", appearance)->check(acceptedValues({"light", "dark"}));
  const struct {
    const char* given;
    bool accepted;
  } kCases[] = {{"light", true}, {"dark", true}, {"Dark", false}, {"", false}, {"light ", false}};
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.given);
    std::vector<std::string> args = {"--appearance", test.given};
    std::reverse(args.begin(), args.end());  // CLI11 takes a vector in reverse
    if (test.accepted) {
      EXPECT_NO_THROW(app.parse(args));
      EXPECT_EQ(appearance, test.given);
    } else {
      try {
        app.parse(args);
        ADD_FAILURE() << "accepted";
      } catch (const CLI::ValidationError& error) {
        EXPECT_THAT(error.what(), HasSubstr("\"" + std::string(test.given) +
                                            "\" is not one of the accepted values: light, dark"));
      }
    }
  }
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The review checks attachments against the program's own table, not a copy of it.
TEST(CommandLineTest, TheServiceProgramListsThePlatformsAttachmentTypes) {
  ServiceExtensionDriver driver;
  ::testing::internal::CaptureStdout();
  const Parsed parsed = parse(driver, {"--list-attachment-types"});
  const std::string listed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(parsed.status, kExitSuccess) << parsed.err;
  EXPECT_EQ(parsed.err, "");
  const boost::json::array types = boost::json::parse(listed).as_array();
  ASSERT_EQ(types.size(), UNAttachmentExtensions().size());
  for (const boost::json::value& entry : types) {
    const boost::json::object& type = entry.as_object();
    const std::string extension(type.at("extension").as_string());
    SCOPED_TRACE(extension);
    const std::optional<UNAttachmentKind> kind = attachmentKindForExtension(extension);
    ASSERT_TRUE(kind);
    EXPECT_EQ(type.at("type").as_string(), kind->type);
    EXPECT_EQ(type.at("kind").as_string(), kind->kind);
    EXPECT_EQ(type.at("maximumBytes").to_number<std::uint64_t>(), kind->maximumBytes);
  }
  EXPECT_THAT(listed, HasSubstr(R"({"extension":"jpg","type":"public.jpeg","kind":"image",)"
                                R"("maximumBytes":10485760})"));
}

// The review reads the bounds and codes it names from the program, not from a copy: each
// listed value is the constant that decides it.
TEST(CommandLineTest, TheServiceProgramListsThePlatformsLimitsAndCodes) {
  ServiceExtensionDriver driver;
  ::testing::internal::CaptureStdout();
  const Parsed parsed = parse(driver, {"--list-limits"});
  const std::string listed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(parsed.status, kExitSuccess) << parsed.err;
  EXPECT_EQ(parsed.err, "");
  const boost::json::object limits = boost::json::parse(listed).as_object();
  EXPECT_EQ(limits.at("payloadBytes").to_number<std::size_t>(), kDefaultMaximumPayloadBytes);
  EXPECT_EQ(limits.at("serviceMemoryBudgetBytes").to_number<std::uint64_t>(),
            kServiceExtensionMemoryBudgetBytes);
  const struct {
    const char* table;
    const char* name;
    long value;
  } kCodes[] = {
      {"exitStatuses", "usage", kExitUsage},
      {"exitStatuses", "dataError", kExitDataError},
      {"exitStatuses", "noInput", kExitNoInput},
      {"exitStatuses", "unavailable", EX_UNAVAILABLE},
      {"exitStatuses", "cannotCreate", kExitCannotCreate},
      {"exitStatuses", "configuration", kExitConfiguration},
      {"urlErrors", "timedOut", NSURLErrorTimedOut},
      {"urlErrors", "unsupportedURL", NSURLErrorUnsupportedURL},
      {"urlErrors", "cannotFindHost", NSURLErrorCannotFindHost},
      {"urlErrors", "cannotConnectToHost", NSURLErrorCannotConnectToHost},
      {"urlErrors", "appTransportSecurityRequiresSecureConnection",
       NSURLErrorAppTransportSecurityRequiresSecureConnection},
      {"urlErrors", "dataLengthExceedsMaximum", NSURLErrorDataLengthExceedsMaximum},
      {"attachmentErrors", "unrecognizedType", kAttachmentUnrecognizedType},
      {"attachmentErrors", "invalidFileSize", kAttachmentInvalidFileSize},
      {"attachmentErrors", "corrupt", kAttachmentCorrupt},
  };
  std::size_t listedCodes = 0;
  for (const auto& code : kCodes) {
    SCOPED_TRACE(std::string(code.table) + "." + code.name);
    EXPECT_EQ(limits.at(code.table).at(code.name).to_number<long>(), code.value);
  }
  for (const char* table : {"exitStatuses", "urlErrors", "attachmentErrors"}) {
    listedCodes += limits.at(table).as_object().size();
  }
  // Nothing listed that no test holds to its constant.
  EXPECT_EQ(listedCodes, std::size(kCodes));
}

}  // namespace
}  // namespace platform
