// The built AttachmentServiceExtension program, run as a process the way a user runs it,
// against a loopback HTTP server in this test process. Standard output is compared byte for
// byte; the --result document tells what the device would show.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <httplib.h>
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/binary_plist.h"
#include "platform/testing/child_process.h"
#include "platform/testing/directory_watch.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/campaign_payload.h"
#include "tests/e2e/picture_server.h"
#include "tests/e2e/program_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::kSanitized;
using e2e::kServiceBundle;
using e2e::kServiceProgram;
using e2e::originalContent;
using e2e::payloadJSON;
using e2e::PictureServer;
using e2e::replaced;
using platform::testing::binaryPropertyList;
using platform::testing::closedPort;
using platform::testing::filesIn;
using platform::testing::LoopbackServer;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using platform::testing::waitForDirectory;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

fs::path pathOfFileURL(std::string_view url) {
  EXPECT_TRUE(url.starts_with("file://")) << url;
  return fs::path(std::string(url.substr(7)));
}

class ServiceProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kServiceProgram)) << kServiceProgram;
    server_ = std::make_unique<PictureServer>([](httplib::Server& http, PictureServer& self) {
      http.Get("/slow/sunflower.jpg", [&self](const httplib::Request&, httplib::Response& res) {
        // Past the time limit for certain: only once the test lets it answer, which it does
        // after the host's expiry call, or never.
        if (self.holdUntilReleased()) res.set_content(self.picture(), "image/jpeg");
      });
    });
    picture_ = server_->picture();
    downloads_ = dir_.makeDirectory("downloads");
  }

  void TearDown() override { server_.reset(); }

  // Lets the slow path answer from now on.
  void letTheSlowServerAnswer() { server_->release(); }

  std::string url(const std::string& path) const { return server_->url(path); }

  // Runs the program on `payload` with --result and --tmp-dir, plus `extra` options;
  // `whileRunning` as runProgram's.
  ProcessRun deliver(const std::string& payload, std::vector<std::string> extra = {},
                     const platform::testing::WhileRunning& whileRunning = {}) {
    const fs::path notification = dir_.writeFile("notification.json", payload);
    std::vector<std::string> args{"--notification", notification.string(), "--result",
                                  result_.string(), "--tmp-dir",           downloads_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(kServiceProgram, args, dir_.path(), std::nullopt, {}, whileRunning);
  }

  // Boost.JSON throws on text that does not parse, and GoogleTest reports the exception as a
  // failure of the running test, so callers need no check for a missing or broken document.
  boost::json::object result() const { return boost::json::parse(readFile(result_)).as_object(); }

  // The location line's temporary file, checked to lie in the download directory.
  std::string downloadLine(const std::string& temporaryName) const {
    return "[quorvex] Data fetched from server, processing with temporary file url file://" +
           (downloads_ / temporaryName).string() + "\n";
  }

  TempDir dir_;
  fs::path downloads_;
  fs::path result_ = dir_.path() / "result.json";
  std::string picture_;
  std::unique_ptr<PictureServer> server_;
};

TEST_F(ServiceProgramTest, AnImageAttachmentIsDisplayed) {
  const std::string payload = payloadJSON(url("/media/sunflower.jpg"), "jpg");
  ProcessRun run = deliver(payload);
  ASSERT_EQ(run.status, 0) << run.err;

  const boost::json::object document = result();
  EXPECT_EQ(document.at("extensionRan"), true);
  EXPECT_EQ(document.at("expired"), false);
  // handBacks lists the contents the extension handed back, in order. A normal run has exactly
  // one, and that one is what gets displayed.
  const auto& handBacks = document.at("handBacks").as_array();
  ASSERT_EQ(handBacks.size(), 1u);
  EXPECT_EQ(document.at("displayed"), handBacks[0]);

  const auto& attachments = document.at("displayed").at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].at("type"), "public.jpeg");
  EXPECT_FALSE(attachments[0].at("identifier").as_string().empty());
  // The file lies next to the download, under the download's own name with ".jpg" added.
  const fs::path file = pathOfFileURL(attachments[0].at("url").as_string());
  EXPECT_EQ(file.parent_path(), downloads_);
  const std::string name = file.filename().string();
  // This must be an ASSERT: the trace check at the end of the test cuts four characters off the
  // name and relies on them being ".jpg".
  ASSERT_TRUE(name.ends_with(".tmp.jpg")) << name;
  EXPECT_EQ(readFile(file), picture_);
  // One file in total shows that the download was moved to its new name and not copied, since a
  // copy would leave the .tmp file as well.
  EXPECT_EQ(filesIn(downloads_), std::vector<fs::path>{file});

  // Apart from its attachment, the displayed content is the notification as it came.
  boost::json::value withoutAttachment = document.at("displayed");
  // Works on a copy of the displayed content and empties only its attachment list. The comparison
  // that follows then covers all other fields at once, including ones this test does not name.
  withoutAttachment.as_object()["attachments"] = boost::json::array();
  EXPECT_EQ(withoutAttachment, originalContent(payload));

  // The whole trace is compared, so an added, missing or reordered line fails the test. The
  // temporary name differs from run to run and is recovered from the attachment: "abc.tmp.jpg"
  // without its last four characters is "abc.tmp".
  EXPECT_EQ(run.out,
            "[quorvex] Push with mutable content received.\n"
            "[quorvex] Attachment URL string is " +
                url("/media/sunflower.jpg") +
                "\n"
                "[quorvex] Attachment type is jpg\n" +
                downloadLine(name.substr(0, name.size() - 4)));
}

// A valid attachment at its kind's size limit: its header, then random bytes. Attached, and
// the process stays within the device's memory budget for a service extension without a
// warning (the type check reads a prefix, not the file). The sanitizers' own memory
// would be counted too, so their builds leave the budget out.
TEST_F(ServiceProgramTest, AnAttachmentAtItsKindsSizeLimitStaysWithinTheMemoryBudget) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const std::string mp4Header =
      std::string("\x00\x00\x00\x1C" "ftypisom\x00\x00\x02\x00" "isomiso2mp41", 28);
  const struct {
    const char* path;
    const char* type;
    std::string header;
    std::uint64_t size;
    const char* uniformType;
  } kCases[] = {
      {"/limit/picture.jpg", "jpg", picture_.substr(0, 20), 10 * kMiB, "public.jpeg"},
      {"/limit/clip.mp4", "mp4", mp4Header, 50 * kMiB, "public.mpeg-4"},
  };
  std::mt19937 random(12);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    std::string body = c.header;
    body.reserve(c.size);
    while (body.size() < c.size) body.push_back(static_cast<char>(random() & 0xFF));
    auto http = std::make_unique<httplib::Server>();
    http->Get(c.path, [&body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/octet-stream");
    });
    const LoopbackServer server(std::move(http));
    ASSERT_GT(server.port(), 0);
    const ProcessRun run = deliver(payloadJSON(server.url(c.path), c.type));
    ASSERT_EQ(run.status, 0) << run.err;
    const boost::json::object document = result();
    const auto& attachments = document.at("displayed").at("attachments").as_array();
    ASSERT_EQ(attachments.size(), 1u) << run.out;
    EXPECT_EQ(attachments[0].at("type"), c.uniformType);
    if (kSanitized) continue;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("budget")));
    EXPECT_LE(document.at("peakMemoryBytes").to_number<std::uint64_t>(), 24 * kMiB);
    for (const fs::path& file : filesIn(downloads_)) fs::remove(file);
  }
}

TEST_F(ServiceProgramTest, FailuresDisplayTheOriginalContentWithTheirReason) {
  // Nothing listens on this port, so the connection is refused and the program gets a transport
  // error instead of an HTTP response.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort()) + "/a.jpg";
  const struct {
    const char* label;
    std::string payload;
    std::string lines;  // {{TMP}} stands for the download's temporary file name
    // True when the download itself succeeded and only the attachment was rejected. The file then
    // remains under its typed name, and the loop below looks for it.
    bool movedFileKept;
  } kCases[] = {
      {"no campaign",
       R"({"aps":{"alert":{"title":"Sunflower season","body":"New pictures are in."},)"
       R"("mutable-content":1,"category":"expanded","thread-id":"garden"}})",
       "[quorvex] Push with mutable content received.\n"
       "[quorvex] Push is not from quorvex.\n"
       "[quorvex] Displaying original content.\n",
       false},
      {"a 404 page offered as a jpg", payloadJSON(url("/media/missing.jpg"), "jpg"),
       "[quorvex] Push with mutable content received.\n"
       "[quorvex] Attachment URL string is " +
           url("/media/missing.jpg") +
           "\n"
           "[quorvex] Attachment type is jpg\n"
           "[quorvex] Data fetched from server, processing with temporary file url "
           "file://{{TMP}}\n"
           "[quorvex] Attachment returned error.\n"
           "[quorvex] Displaying original content.\n",
       true},
      {"a closed port", payloadJSON(closed, "jpg"),
       "[quorvex] Push with mutable content received.\n"
       "[quorvex] Attachment URL string is " +
           closed +
           "\n"
           "[quorvex] Attachment type is jpg\n"
           "[quorvex] Error fetching attachment, displaying content unaltered: "
           "Optional(\"The connection to the server could not be made.\")\n"
           "[quorvex] Displaying original content.\n",
       false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    // The 404 case leaves its file behind, which would otherwise be counted against the case after
    // it.
    for (const auto& file : filesIn(downloads_)) fs::remove(file);
    ProcessRun run = deliver(test.payload);
    ASSERT_EQ(run.status, 0) << run.err;

    std::string expected = test.lines;
    // Stays empty for cases without a kept file, so the comparison below then demands an empty
    // download directory.
    std::vector<fs::path> expectedFiles;
    if (test.movedFileKept) {
      // The temporary name is the session's; find it in the line, then check the file.
      std::smatch match;
      // The pattern cannot run past the end of a line and needs ".tmp" directly before the line
      // feed, so it captures the complete path.
      const std::regex line("temporary file url file://([^\n]+\\.tmp)\n");
      ASSERT_TRUE(std::regex_search(run.out, match, line)) << run.out;
      const fs::path temporary = match[1].str();
      EXPECT_EQ(temporary.parent_path(), downloads_);
      // The 7 is the length of "{{TMP}}". The placeholder must be present whenever movedFileKept
      // is set, because replace throws if find has returned npos.
      expected.replace(expected.find("{{TMP}}"), 7, temporary.string());
      // The 404 page was moved to the typed name and stays there; the system removes nothing.
      const fs::path moved = temporary.string() + ".jpg";
      expectedFiles.push_back(moved);
      EXPECT_THAT(readFile(moved), HasSubstr("404"));
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(filesIn(downloads_), expectedFiles);

    const boost::json::object document = result();
    EXPECT_EQ(document.at("extensionRan"), true);
    EXPECT_EQ(document.at("expired"), false);
    // Whatever went wrong, the user still sees the notification as it was sent, and the extension
    // answers once and not a second time from a later step.
    EXPECT_EQ(document.at("displayed"), originalContent(test.payload));
    ASSERT_EQ(document.at("handBacks").as_array().size(), 1u);
    EXPECT_EQ(document.at("handBacks").as_array()[0], originalContent(test.payload));
  }
}

// A payload's text cannot make one log line look like two, or reorder one, whatever
// character it uses: each shows escaped within its own line.
TEST_F(ServiceProgramTest, NoCharacterOfThePayloadForgesALogLine) {
  const struct {
    const char* label;
    std::string type;  // as JSON text
    std::string shown;
  } kCases[] = {
      {"line separator", R"(jpg\u2028[quorvex] Attachment type is jpg)",
       "jpg\\u{2028}[quorvex] Attachment type is jpg"},
      {"paragraph separator", R"(jpg\u2029[quorvex] x)", "jpg\\u{2029}[quorvex] x"},
      {"next line (C1)", R"(jpg\u0085[quorvex] x)", "jpg\\u{85}[quorvex] x"},
      {"right-to-left override", R"(\u202Egpj)", "\\u{202E}gpj"},
      {"line feed", R"(jpg\n[quorvex] x)", "jpg\\n[quorvex] x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const auto& file : filesIn(downloads_)) fs::remove(file);
    // Assembled by hand so that c.type goes into the payload as the JSON text it is, with its
    // escapes left for the program to decode.
    const std::string payload =
        R"({"aps":{"alert":"Hi","mutable-content":1},"ab":{"att":{"url":")" +
        url("/media/sunflower.jpg") + R"(","type":")" + c.type + R"("}}})";
    ProcessRun run = deliver(payload);
    ASSERT_EQ(run.status, 0) << run.err;
    // The line feeds on both sides pin the entire line: the escaped text must neither start a new
    // line nor be followed by anything else.
    EXPECT_THAT(run.out, HasSubstr("\n[quorvex] Attachment type is " + c.shown + "\n"));
    // Every line is one of the service's: five of them, each with the tag.
    ASSERT_TRUE(run.out.ends_with("\n")) << run.out;
    // getline splits at line feeds only, so a raw line feed from the payload would give an
    // additional line without the tag. The check that the output ends in a line feed makes sure
    // the last line is complete.
    std::size_t lines = 0;
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line); ++lines) {
      EXPECT_TRUE(line.starts_with("[quorvex] ")) << line;
    }
    // Six is also the length of the trace for the 404 page above: three lines about the push, one
    // for the download, one for the error and one for the original content.
    EXPECT_EQ(lines, 6u) << run.out;
  }
}

// What the program prints of a download from the slow path that runs into the time limit.
std::string slowTrace(const std::string& url) {
  // The last two lines come from the expiry call. No location line is included, since the download
  // has not finished by then; the drain test appends that line itself.
  return "[quorvex] Push with mutable content received.\n"
         "[quorvex] Attachment URL string is " +
         url +
         "\n"
         "[quorvex] Attachment type is jpg\n"
         "[quorvex] Service extension called, displaying original content.\n"
         "[quorvex] Displaying original content.\n";
}

// With a drain, a download that the server answers only after the time limit still
// completes: its hand-back is recorded after the expiry's, and the device keeps showing the
// original.
TEST_F(ServiceProgramTest, ASlowServersLateAnswerCompletesInTheDrain) {
  const std::string payload = payloadJSON(url("/slow/sunflower.jpg"), "jpg");
  // The callback below reads the child's standard output while it is still running. It relies on
  // runProgram writing it under this name in the directory it is given.
  const fs::path stdoutFile = dir_.path() / "stdout.txt";
  const std::string expiryCall = "serviceExtensionTimeWillExpire";
  // The server answers once the extension has logged its expiry answer, which it hands back
  // right after: so the answer comes after the time limit however slowly the program
  // started, and the download's hand-back after the expiry's. (The host's word on standard
  // error comes before the call, and a download let go then could hand back first.)
  const auto answerAfterTheExpiryCall = [&](pid_t) {
    // An EXPECT and not an ASSERT, so that the server is released below even after the wait has
    // failed; otherwise the transfer would hang until the drain ends.
    EXPECT_TRUE(waitForDirectory(
        dir_.path(),
        [&] {
          // Opened anew for each check, because the child keeps adding to the file. If it does not
          // exist yet, the text is simply empty and the wait goes on.
          std::ifstream out(stdoutFile, std::ios::binary);
          const std::string text((std::istreambuf_iterator<char>(out)), {});
          // The capital D matters. The line before it says "displaying original content." in lower
          // case, so only the last line of the expiry trace matches, not the one that announces
          // the call.
          return text.find("Displaying original content.") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << "no expiry answer";
    letTheSlowServerAnswer();
  };
  // The limit passes after half a second, and the server is released shortly afterwards. The drain
  // then leaves up to five seconds for the transfer to complete.
  ProcessRun run =
      deliver(payload, {"--time-limit", "0.5", "--drain", "5"}, answerAfterTheExpiryCall);
  ASSERT_EQ(run.status, 0) << run.err;
  const boost::json::object document = result();
  EXPECT_EQ(document.at("extensionRan"), true);
  EXPECT_EQ(document.at("expired"), true);
  EXPECT_EQ(document.at("displayed"), originalContent(payload));
  const auto& handBacks = document.at("handBacks").as_array();
  // The first is the expiry's answer with the original content, the second the late download with
  // its attachment. Only the first decides what is displayed.
  ASSERT_EQ(handBacks.size(), 2u);
  EXPECT_EQ(handBacks[0], originalContent(payload));
  const auto& attachments = handBacks[1].at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].at("type"), "public.jpeg");
  const fs::path file = pathOfFileURL(attachments[0].at("url").as_string());
  EXPECT_EQ(readFile(file), picture_);
  const std::string name = file.filename().string();
  EXPECT_EQ(run.out,
            slowTrace(url("/slow/sunflower.jpg")) + downloadLine(name.substr(0, name.size() - 4)));
  EXPECT_THAT(run.err, HasSubstr(expiryCall));
  EXPECT_THAT(run.err, HasSubstr("hand-back 2 recorded"));
}

// Without a drain, or with one shorter than the server, the process ends with the transfer
// under way: its completion never runs and its temporary file is removed.
TEST_F(ServiceProgramTest, ASlowServerRunsIntoTheTimeLimit) {
  // No callback releases the slow path here, so the server gives no answer while either run lasts.
  // Its handlers stay waiting until TearDown wakes them.
  const std::string payload = payloadJSON(url("/slow/sunflower.jpg"), "jpg");
  const struct {
    const char* label;
    std::vector<std::string> options;
    const char* message;
  } kDropped[] = {
      {"no drain", {"--time-limit", "0.5"}, "serviceExtensionTimeWillExpire"},
      {"a short drain",
       {"--time-limit", "0.5", "--drain", "0.25"},
       "the drain ended with 1 transfer(s) under way; they are dropped without completing"},
  };
  for (const auto& test : kDropped) {
    SCOPED_TRACE(test.label);
    for (const auto& file : filesIn(downloads_)) fs::remove(file);
    ProcessRun run = deliver(payload, test.options);
    ASSERT_EQ(run.status, 0) << run.err;
    // The trace must end with the expiry's lines. A location line after them would mean that the
    // completion had run after all.
    EXPECT_EQ(run.out, slowTrace(url("/slow/sunflower.jpg")));
    EXPECT_THAT(run.err, HasSubstr(test.message));
    const boost::json::object document = result();
    EXPECT_EQ(document.at("expired"), true);
    EXPECT_EQ(document.at("displayed"), originalContent(payload));
    ASSERT_EQ(document.at("handBacks").as_array().size(), 1u);
    EXPECT_EQ(document.at("handBacks").as_array()[0], originalContent(payload));
    // Unlike the 404 page, which is kept after its transfer finished, an interrupted transfer
    // leaves nothing on disk.
    EXPECT_THAT(filesIn(downloads_), IsEmpty());
  }
}

// Only the number 1 turns the extension on. The cases are near misses: no key at all, a boolean, a
// text with the right digit, and two other numbers. The payload carries a working attachment, so a
// wrong decision would show up as log lines and as a file.
TEST_F(ServiceProgramTest, WithoutMutableContentTheExtensionDoesNotRun) {
  const struct {
    const char* label;
    const char* flag;  // the JSON text of aps.mutable-content, or null for none
  } kCases[] = {
      {"absent", nullptr}, {"true", "true"}, {"the text 1", "\"1\""}, {"zero", "0"}, {"two", "2"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const std::string payload =
        std::string(R"({"aps":{"alert":"Plain","badge":3,"sound":"default")") +
        (test.flag ? std::string(R"(,"mutable-content":)") + test.flag : std::string()) +
        R"(},"ab":{"att":{"url":")" + url("/media/sunflower.jpg") + R"(","type":"jpg"}}})";
    ProcessRun run = deliver(payload);
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty output shows that the extension was not even started, since its first act is to log
    // the push.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("without the extension"));
    const boost::json::object document = result();
    EXPECT_EQ(document.at("extensionRan"), false);
    EXPECT_EQ(document.at("expired"), false);
    EXPECT_EQ(document.at("displayed").at("body"), "Plain");
    // The complete payload is kept as the user info, including the campaign part that was not
    // used.
    EXPECT_EQ(document.at("displayed").at("userInfo"), boost::json::parse(payload));
    // The displayed content comes straight from the payload here, so there is something to display
    // although nothing was handed back.
    EXPECT_THAT(document.at("handBacks").as_array(), IsEmpty());
    EXPECT_THAT(filesIn(downloads_), IsEmpty());
  }
}

TEST_F(ServiceProgramTest, ThePayloadMayComeOnStandardInput) {
  const std::string payload = R"({"aps":{"alert":"From a pipe","mutable-content":1}})";
  ProcessRun run = runProgram(kServiceProgram, {"--notification", "-", "--result", result_.string()},
                              dir_.path(), payload, {"TMPDIR=" + dir_.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "[quorvex] Push with mutable content received.\n"
            "[quorvex] Push is not from quorvex.\n"
            "[quorvex] Displaying original content.\n");
  EXPECT_EQ(result().at("displayed").at("body"), "From a pipe");
  // Without --tmp-dir the downloads go to a new private directory under $TMPDIR, named on
  // standard error.
  std::smatch match;
  const std::regex named("downloads go to ([^\n]+)\n");
  ASSERT_TRUE(std::regex_search(run.err, match, named)) << run.err;
  const fs::path made = match[1].str();
  EXPECT_EQ(made.parent_path(), dir_.path());
  // Nothing was downloaded into it, so it is gone again.
  EXPECT_FALSE(fs::exists(made));
}

TEST_F(ServiceProgramTest, ThePrivateDownloadFolderStaysOnlyWhenItHoldsTheAttachment) {
  const struct {
    const char* label;
    std::string tmpdir;  // relative to dir_; given to the child relative to its working directory
    std::string payload;
    bool kept;
  } kCases[] = {
      {"an attachment, absolute TMPDIR", "",
       payloadJSON(url("/media/sunflower.jpg"), "jpg"), true},
      {"an attachment, relative TMPDIR not yet made", "relative/tmp",
       payloadJSON(url("/media/sunflower.jpg"), "jpg"), true},
      {"a failed download, relative TMPDIR", "relative/tmp",
       payloadJSON("http://127.0.0.1:" + std::to_string(closedPort()) + "/a.jpg", "jpg"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path notification = dir_.writeFile("notification.json", c.payload);
    const fs::path base = (dir_.path() / c.tmpdir).lexically_normal();
    const std::string tmpdir =
        c.tmpdir.empty() ? base.string() : fs::relative(base, fs::current_path()).string();
    ASSERT_TRUE(c.tmpdir.empty() || fs::path(tmpdir).is_relative()) << tmpdir;
    ProcessRun run =
        runProgram(kServiceProgram, {"--notification", notification.string(), "--result", result_.string()},
                   dir_.path(), std::nullopt, {"TMPDIR=" + tmpdir});
    ASSERT_EQ(run.status, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.err, match, std::regex("downloads go to ([^\n]+)\n")))
        << run.err;
    const fs::path made = match[1].str();
    EXPECT_EQ(fs::path(made.parent_path().string() + "/").lexically_normal(),
              fs::path(base.string() + "/").lexically_normal());
    EXPECT_EQ(fs::exists(made), c.kept);
    if (c.kept) {
      EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
      const auto attachments = result().at("displayed").at("attachments").as_array();
      ASSERT_EQ(attachments.size(), 1u);
      EXPECT_EQ(pathOfFileURL(attachments[0].at("url").as_string()).parent_path(), made);
      EXPECT_EQ(filesIn(made).size(), 1u);
    }
  }
}

TEST_F(ServiceProgramTest, EachBadInputHasItsExitStatusAndNothingOnStandardOutput) {
  const std::string large = R"({"aps":{"alert":")" + std::string(4100, 'x') + R"("}})";
  const fs::path fifo = dir_.path() / "fifo.pem";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* label;
    std::optional<std::string> payload;  // absent: the file does not exist
    std::vector<std::string> extra;
    int status;
    std::string message;  // {{FILE}} stands for the notification file
  } kCases[] = {
      {"missing file",
       std::nullopt,
       {},
       66,
       "{{FILE}}: cannot be read: No such file or directory"},
      {"not JSON",
       "{\n  \"aps\": {\"alert\": \"hi\",}\n}",
       {},
       65,
       "{{FILE}}:2:25: is not valid JSON (syntax error)"},
      {"not an object",
       "[{\"aps\": {}}]",
       {},
       65,
       "{{FILE}}:1:1: expected a JSON object, not an array"},
      {"too large",
       large,
       {},
       65,
       "{{FILE}}: cannot be read: it is larger than 4096 bytes (the limit; see "
       "--max-payload-bytes)"},
      {"over a lower limit",
       R"({"aps":{"alert":"hi"}})",
       {"--max-payload-bytes", "10"},
       65,
       "{{FILE}}: cannot be read: it is larger than 10 bytes"},
      {"too deep",
       std::string(33, '[') + std::string(33, ']'),
       {},
       65,
       "{{FILE}}:1:33: expected JSON nested at most 32 levels deep"},
      {"aps not a dictionary",
       R"({"aps":["alert"]})",
       {},
       65,
       "{{FILE}}: aps: expected a dictionary, not an array"},
      {"bad option", R"({"aps":{}})", {"--colour"}, 64, "unexpected argument \"--colour\""},
      // curl would wait for good on a FIFO named as its certificates.
      {"certificates in a FIFO",
       R"({"aps":{}})",
       {"--ca-file", fifo.string()},
       64,
       "--ca-file: " + fifo.string() + ": cannot be read: it is a FIFO, not a regular file"},
      {"certificates in a folder",
       R"({"aps":{}})",
       {"--ca-file", dir_.path().string()},
       64,
       "--ca-file: " + dir_.path().string() +
           ": cannot be read: it is a directory, not a regular file"},
      {"bad time limit", R"({"aps":{}})", {"--time-limit", "-3"}, 64, "--time-limit"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const fs::path notification = dir_.path() / "bad.json";
    fs::remove(notification);
    if (test.payload) dir_.writeFile("bad.json", *test.payload);
    fs::remove(result_);
    std::vector<std::string> args{"--notification", notification.string(), "--result",
                                  result_.string(), "--tmp-dir",           downloads_.string()};
    args.insert(args.end(), test.extra.begin(), test.extra.end());
    ProcessRun run = runProgram(kServiceProgram, args, dir_.path());
    EXPECT_EQ(run.status, test.status) << run.err;
    EXPECT_LT(run.seconds, 5.0) << "a bad input is refused at once";
    EXPECT_EQ(run.out, "");
    std::string message = test.message;
    if (auto at = message.find("{{FILE}}"); at != std::string::npos) {
      message.replace(at, 8, notification.string());
    }
    EXPECT_THAT(run.err, HasSubstr("AttachmentServiceExtension: " + message));
    if (test.status == 64) {
      EXPECT_THAT(run.err, HasSubstr("\nUsage: AttachmentServiceExtension"));
    }
    EXPECT_FALSE(fs::exists(result_));
  }
}

TEST_F(ServiceProgramTest, TheResultIsCheckedBeforeTheRunAndReplacedWhole) {
  const std::string payload = payloadJSON(url("/media/sunflower.jpg"), "jpg");
  const fs::path notification = dir_.writeFile("notification.json", payload);
  const auto runWithResult = [&](const fs::path& result, const fs::path& payloadFile) {
    return runProgram(kServiceProgram,
                      {"--notification", payloadFile.string(), "--result", result.string(),
                       "--tmp-dir", downloads_.string()},
                      dir_.path());
  };

  // A result that cannot be written is found before the extension runs: no trace, no
  // download, and at once.
  const fs::path folder = dir_.makeDirectory("a-folder");
  const struct {
    const char* label;
    fs::path result;
    const char* why;
  } kUnwritable[] = {
      {"a folder", folder, "it is a directory"},
      {"in a missing folder", dir_.path() / "missing" / "result.json", "No such file or directory"},
  };
  for (const auto& c : kUnwritable) {
    SCOPED_TRACE(c.label);
    ProcessRun run = runWithResult(c.result, notification);
    EXPECT_EQ(run.status, 73);
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.seconds, 5.0);
    EXPECT_THAT(run.err, HasSubstr("AttachmentServiceExtension: " + c.result.string() +
                                   ": cannot be written: " + c.why));
    EXPECT_EQ(filesIn(downloads_), std::vector<fs::path>{});
  }

  // An earlier run's result stays untouched by a run that fails, and is replaced whole,
  // with nothing left beside it, by one that succeeds.
  dir_.writeFile("kept/result.json", "an earlier run's result\n");
  const fs::path kept = dir_.path() / "kept" / "result.json";
  ProcessRun failed = runWithResult(kept, dir_.writeFile("bad.json", "{"));
  EXPECT_EQ(failed.status, 65);
  EXPECT_EQ(readFile(kept), "an earlier run's result\n");
  ProcessRun succeeded = runWithResult(kept, notification);
  ASSERT_EQ(succeeded.status, 0) << succeeded.err;
  EXPECT_EQ(boost::json::parse(readFile(kept)).at("displayed").at("attachments").as_array().size(),
            1u);
  EXPECT_EQ(filesIn(kept.parent_path()), std::vector<fs::path>{kept});

  // A special file is written in place: the document follows the log lines on standard
  // output.
  ProcessRun toStandardOutput = runWithResult("/dev/stdout", notification);
  ASSERT_EQ(toStandardOutput.status, 0) << toStandardOutput.err;
  const std::size_t lastLine =
      toStandardOutput.out.rfind('\n', toStandardOutput.out.size() - 2) + 1;
  EXPECT_THAT(toStandardOutput.out.substr(0, lastLine),
              HasSubstr("[quorvex] Data fetched from server"));
  EXPECT_EQ(boost::json::parse(toStandardOutput.out.substr(lastLine)).at("extensionRan"), true);
}

// Past a file-size limit (ulimit -f) the result fails as on a full disk: 73, the earlier
// result untouched, nothing half written beside it; the process is not killed by SIGXFSZ.
TEST_F(ServiceProgramTest, AResultPastTheFileSizeLimitFailsAsOnAFullDisk) {
  // A body of 3000 bytes, which the result holds more than once.
  const fs::path notification = dir_.writeFile(
      "notification.json",
      R"({"aps":{"alert":")" + std::string(3000, 'b') + R"(","mutable-content":1}})");
  dir_.writeFile("out/result.json", "an earlier run's result\n");
  const fs::path result = dir_.path() / "out" / "result.json";
  // Above what standard output and error take (they are files too), below the result.
  ProcessRun run = runProgram("prlimit",
                              {"--fsize=2048", "--", kServiceProgram.string(), "--notification",
                               notification.string(), "--result", result.string()},
                              dir_.path());
  EXPECT_EQ(run.status, 73) << run.err;
  EXPECT_THAT(run.err, HasSubstr("AttachmentServiceExtension: " + result.string() +
                                 ": cannot be written: File too large"));
  EXPECT_EQ(readFile(result), "an earlier run's result\n");
  EXPECT_EQ(filesIn(result.parent_path()), std::vector<fs::path>{result});
}

// A SIGTERM in the first milliseconds, before the signal watch runs, waits for it: no run
// ends between making its private download folder or the result's probe file and removing
// it. (Without the wait, about 1 run in 50 left one or the other.)
TEST_F(ServiceProgramTest, ASignalAtTheStartLeavesNoEmptyFolderOrTemporaryFile) {
  const fs::path notification = dir_.writeFile(
      "notification.json",
      payloadJSON("http://127.0.0.1:" + std::to_string(closedPort()) + "/a.jpg", "jpg"));
  const fs::path tmp = dir_.makeDirectory("tmp");
  const fs::path results = dir_.makeDirectory("results");
  constexpr int kRuns = 150;
  for (int i = 0; i < kRuns; ++i) {
    const fs::path result = results / ("result-" + std::to_string(i) + ".json");
    ProcessRun run = runProgram(
        kServiceProgram, {"--notification", notification.string(), "--result", result.string()},
        dir_.path(), std::nullopt, {"TMPDIR=" + tmp.string()},
        [](pid_t pid) { ::kill(pid, SIGTERM); });
    // Ended by the signal before the host started, or as at the device's expiry.
    ASSERT_TRUE(run.status == 128 + SIGTERM || run.status == 0) << run.status << run.err;
  }
  EXPECT_EQ(filesIn(tmp), std::vector<fs::path>{}) << "a private download folder was left";
  for (const fs::path& file : filesIn(results)) {
    EXPECT_TRUE(file.filename().string().starts_with("result-")) << file;
    EXPECT_GT(fs::file_size(file), 0u) << file;
  }
}

TEST_F(ServiceProgramTest, HelpAndVersionPrintOnStandardOutput) {
  const struct {
    const char* option;
    const char* printed;
  } kCases[] = {
      {"--help", "--notification FILE"},
      {"--version", "AttachmentServiceExtension "},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.option);
    ProcessRun run = runProgram(kServiceProgram, {test.option, "--result", result_.string()}, dir_.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr(test.printed));
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(fs::exists(result_));
  }
}

// The bundle copied elsewhere, with its Info.plist replaced by `plist` (absent: removed).
fs::path copyBundle(const TempDir& dir, const std::optional<std::string>& plist) {
  const fs::path copy = dir.path() / "Copied.appex";
  fs::remove_all(copy);
  fs::create_directories(copy);
  fs::copy_file(kServiceProgram, copy / "AttachmentServiceExtension");
  if (plist) {
    dir.writeFile("Copied.appex/Info.plist", *plist);
  }
  return copy / "AttachmentServiceExtension";
}

// The 1-based line of `text` at byte `at`.
std::string lineAt(const std::string& text, std::size_t at) {
  return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// "LINE:COLUMN" of the character after the first `needle` of `text`, 1-based, as libxml2
// places a fault that the needle's end shows.
std::string placeAfter(const std::string& text, const std::string& needle) {
  const auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  const std::size_t end = at + needle.size();
  const std::size_t lineStart = text.rfind('\n', end - 1) + 1;  // npos + 1 is 0
  return lineAt(text, end) + ":" + std::to_string(end - lineStart + 1);
}

TEST_F(ServiceProgramTest, TheBundleRunsFromAnyPlaceAndInAnyPlistForm) {
  const std::string plist = readFile(kServiceBundle / "Info.plist");
  const std::string payload = R"({"aps":{"alert":"Hi","mutable-content":1}})";
  const struct {
    const char* label;
    std::string plist;
  } kCases[] = {
      {"as built", plist},
      {"binary", binaryPropertyList(plist)},
      {"module-qualified class",
       replaced(plist, "<string>NotificationService</string>",
                "<string>AttachmentServiceExtension.NotificationService</string>")},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const fs::path program = copyBundle(dir_, test.plist);
    const fs::path notification = dir_.writeFile("notification.json", payload);
    ProcessRun run = runProgram(
        program, {"--notification", notification.string(), "--tmp-dir", downloads_.string()},
        dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "[quorvex] Push with mutable content received.\n"
              "[quorvex] Push is not from quorvex.\n"
              "[quorvex] Displaying original content.\n");
  }
}

// Files the host reads must be regular files: a FIFO would make the open wait for good.
TEST_F(ServiceProgramTest, ANotificationFileOrInfoPlistThatIsAFIFOIsRefusedAtOnce) {
  const fs::path fifo = dir_.path() / "notification.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProcessRun run = runProgram(kServiceProgram, {"--notification", fifo.string()}, dir_.path());
  EXPECT_EQ(run.status, 66);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_THAT(run.err,
              HasSubstr(fifo.string() + ": cannot be read: it is a FIFO, not a regular file"));

  const fs::path program = copyBundle(dir_, std::nullopt);
  const fs::path plist = program.parent_path() / "Info.plist";
  ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
  const fs::path notification =
      dir_.writeFile("notification.json", R"({"aps":{"alert":"Hi","mutable-content":1}})");
  run = runProgram(program, {"--notification", notification.string()}, dir_.path());
  EXPECT_EQ(run.status, 78);
  EXPECT_LT(run.seconds, 5.0);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("the bundle is broken: " + plist.string() +
                                 ": cannot be read: it is a FIFO, not a regular file"));
}

TEST_F(ServiceProgramTest, ABrokenBundleIsAConfigurationError) {
  const std::string plist = readFile(kServiceBundle / "Info.plist");
  const std::string mismatched = replaced(plist, "<string>NotificationService</string>",
                                          "<string>NotificationService</strin>");
  const struct {
    const char* label;
    std::optional<std::string> plist;
    std::string message;
  } kCases[] = {
      {"no Info.plist", std::nullopt, ": cannot be read: No such file or directory"},
      {"not a property list", "CFBundleExecutable = AttachmentServiceExtension;\n",
       ": is not valid XML or binary property-list data"},
      // The place of XML that is not, which libplist does not give, comes from libxml2.
      {"an end tag that does not match", mismatched,
       ":" + placeAfter(mismatched, "</strin>") +
           ": is not valid XML (Opening and ending tag mismatch: string line " +
           lineAt(mismatched, mismatched.find("</strin>")) + " and strin)"},
      {"wrong extension point",
       replaced(plist, "com.apple.usernotifications.service",
                "com.apple.usernotifications.content-extension"),
       ": NSExtension > NSExtensionPointIdentifier: expected "
       "\"com.apple.usernotifications.service\", the extension point this program runs, not "
       "\"com.apple.usernotifications.content-extension\""},
      {"unknown principal class",
       replaced(plist, "<string>NotificationService</string>",
                "<string>NotificationViewController</string>"),
       ": NSExtension > NSExtensionPrincipalClass: expected a class the extension defines, not "
       "\"NotificationViewController\"; did you mean \"NotificationService\"?"},
      {"misspelt principal class",
       replaced(plist, "<string>NotificationService</string>",
                "<string>NotificationServce</string>"),
       ": NSExtension > NSExtensionPrincipalClass: expected a class the extension defines, not "
       "\"NotificationServce\"; did you mean \"NotificationService\"?"},
      {"no principal class",
       replaced(plist, "<key>NSExtensionPrincipalClass</key>", "<key>SomethingElse</key>"),
       ": NSExtension > NSExtensionPrincipalClass: expected a string, but the key is missing"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    const fs::path program = copyBundle(dir_, test.plist);
    const fs::path notification =
        dir_.writeFile("notification.json", R"({"aps":{"alert":"Hi","mutable-content":1}})");
    fs::remove(result_);
    ProcessRun run = runProgram(program,
                                {"--notification", notification.string(), "--result",
                                 result_.string(), "--tmp-dir", downloads_.string()},
                                dir_.path());
    EXPECT_EQ(run.status, 78);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("AttachmentServiceExtension: the bundle is broken: " +
                                   (program.parent_path() / "Info.plist").string() +
                                   test.message));
    EXPECT_FALSE(fs::exists(result_));
  }
}

}  // namespace
