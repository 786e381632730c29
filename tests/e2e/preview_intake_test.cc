// The campaign review's trust boundaries, run as a person runs scripts/preview: what it
// reads (FIFOs, devices, links out of the folder given, file names that are not UTF-8 or
// hold line breaks and bidirectional controls), where it writes (one review at a time in
// an output folder that holds only a review's folders, never reviewed itself), what it
// shows (no URL password) and what its service program may reach (no private address but
// its own server's; --map-url folders), and the service program's own network options
// that the review relies on, with a loopback server of the test's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/loopback_server.h"
#include "platform/testing/temp_dir.h"
#include "tests/e2e/review_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::LoopbackServer;
using platform::testing::ProcessRun;
using platform::testing::readFile;
using platform::testing::runProgram;
using platform::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kPreview = fs::path(NE_SOURCE_DIR) / "scripts/preview";
const fs::path kService =
    fs::path(NE_BINARY_DIR) / "AttachmentServiceExtension.appex/AttachmentServiceExtension";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// scripts/preview run in `cwd`, its messages in the files of `dir`, bounded in time so that
// a review that hangs (on a FIFO) fails the test rather than stopping it; without a
// sanitizer (whose shadow memory needs the address space), bounded in memory too, so that a
// review that reads a device without end fails instead of taking the machine's memory.
ProcessRun preview(const std::vector<std::string>& args, const fs::path& dir,
                   const fs::path& cwd) {
  std::string command = kSanitized ? "" : "ulimit -v 4194304; ";
  command += "cd \"$1\" && shift && exec timeout 120 \"$@\"";
  std::vector<std::string> full = {"-c", command, "preview", cwd.string(), kPreview.string()};
  full.insert(full.end(), args.begin(), args.end());
  return runProgram("bash", full, dir, std::nullopt,
                    {"NE_BUILD_DIR=" NE_BINARY_DIR, "NE_NO_BUILD=1", e2e::cacheHome(dir)});
}

ProcessRun preview(const std::vector<std::string>& args, const TempDir& dir) {
  return preview(args, dir.path(), dir.path());
}

boost::json::value readSummary(const fs::path& out) {
  return boost::json::parse(readFile(out / "summary.json"));
}

// Every file below `folder`, with its bytes.
std::vector<std::pair<fs::path, std::string>> filesBelow(const fs::path& folder) {
  std::vector<std::pair<fs::path, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.emplace_back(entry.path(), readFile(entry.path()));
  }
  return files;
}

std::string messagesOf(const boost::json::value& payload) {
  std::string all;
  for (const auto& f : payload.at("findings").as_array()) {
    all += std::string(f.at("code").as_string()) + ": " +
           std::string(f.at("message").as_string()) + "\n";
  }
  return all;
}

const boost::json::value* payloadNamed(const boost::json::value& summary, const std::string& name) {
  for (const auto& p : summary.at("payloads").as_array()) {
    if (p.at("name").as_string() == name) return &p;
  }
  return nullptr;
}

constexpr const char* kGoodPayload =
    R"({"aps":{"alert":{"title":"T","body":"B"},"category":"expanded"}})";

std::string attachmentPayload(const std::string& url) {
  return R"({"aps":{"alert":{"title":"T","body":"B"},"mutable-content":1,"category":"expanded"},)"
         R"("ab":{"att":{"url":")" +
         url + R"(","type":"jpg"}}})";
}

// A folder of hostile files: each is reviewed, refused with its reason or left out with a
// note, and the review goes on, writes its three documents whole and prints one line per
// payload.
TEST(PreviewIntakeTest, HostileFilesAreRefusedOrLeftOutAndTheReviewGoesOn) {
  TempDir dir;
  dir.writeFile("in/good.json", kGoodPayload);
  ASSERT_EQ(::mkfifo((dir.path() / "in/fifo.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "in/zero.json");
  const fs::path secret = dir.writeFile("secret.txt", R"({"aps":{"alert":"SECRET-OF-THE-HOST"}})");
  fs::create_symlink(secret, dir.path() / "in/passwd.json");
  dir.writeFile("in/data/kept.txt", kGoodPayload);
  fs::create_symlink("data/kept.txt", dir.path() / "in/inside.json");
  // Over the review's bound (16 times the APNs size): refused after one byte past it.
  dir.writeSparseFile("in/huge.json", "{", 1u << 20);
  // Not UTF-8, a line feed and a right-to-left override: an attempt at a forged line.
  const std::string hostile = "in/bad\xff\n\xe2\x80\xae" "gnp.json";
  dir.writeFile(hostile, kGoodPayload);
  // Named on the command line, a link is followed wherever it leads; it must be a file.
  fs::create_symlink("/dev/zero", dir.path() / "devzero.json");

  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), "in", "devzero.json"}, dir);
  ASSERT_EQ(run.status, 1) << run.out << run.err;  // the unreadable ones are errors
  EXPECT_THAT(run.err, Not(HasSubstr("Traceback")));
  const auto summary = readSummary(out);
  std::set<std::string> names;
  for (const auto& p : summary.at("payloads").as_array()) names.insert(std::string(p.at("name").as_string()));
  const std::string shownHostile = "in/bad\\x{FF}\\n\\u{202E}gnp.json";
  EXPECT_EQ(names, (std::set<std::string>{"in/good.json", "in/fifo.json", "in/inside.json",
                                          "in/huge.json", shownHostile, "devzero.json"}))
      << run.out << run.err;

  const struct {
    const char* name;
    const char* says;  // null: reviewed without an error
  } kCases[] = {
      {"in/good.json", nullptr},
      {"in/inside.json", nullptr},
      {"in/fifo.json", "in/fifo.json: cannot be read: it is a FIFO, not a regular file"},
      {"devzero.json", "devzero.json: cannot be read: it is a character device, not a regular file"},
      {"in/huge.json", "in/huge.json: cannot be read: it is larger than 65536 bytes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto* payload = payloadNamed(summary, c.name);
    ASSERT_NE(payload, nullptr);
    if (c.says == nullptr) {
      EXPECT_EQ(payload->at("errors"), 0) << messagesOf(*payload);
    } else {
      EXPECT_THAT(messagesOf(*payload), HasSubstr(std::string("payload-unreadable: ") + c.says));
      EXPECT_THAT(run.out, HasSubstr(std::string("error: ") + c.says));
    }
  }
  // Links out of the folder given are left out, with a note, and nothing of them is read.
  EXPECT_THAT(run.err, HasSubstr("in/passwd.json: skipped: it is a link to " + secret.string() +
                                 ", outside in"));
  EXPECT_THAT(run.err, HasSubstr("in/zero.json: skipped: it is a link to /dev/zero, outside in"));
  const auto& skipped = summary.at("skipped").as_array();
  EXPECT_EQ(skipped.size(), 2u);
  for (const auto& [path, bytes] : filesBelow(out)) {
    SCOPED_TRACE(path.string());
    EXPECT_THAT(bytes, Not(HasSubstr("SECRET-OF-THE-HOST")));
    // The hostile name is shown escaped in every document: no raw line break, override or
    // invalid byte of it, and no control character that XML refuses.
    EXPECT_THAT(bytes, Not(HasSubstr("\xe2\x80\xae")));
    EXPECT_THAT(bytes, Not(HasSubstr("bad\xff")));
    if (path.extension() == ".xml" || path.extension() == ".html") {
      for (const char c : bytes) {
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r')
            << int{c};
      }
    }
  }
  EXPECT_THAT(readFile(out / "junit.xml"), HasSubstr("name=\"" + shownHostile + "\""));
  EXPECT_THAT(readFile(out / "index.html"), HasSubstr(shownHostile));
  EXPECT_FALSE(fs::exists(out / "summary.json.part"));
  // On the terminal too: one line for the payload, none forged after its line feed.
  EXPECT_THAT(run.out, HasSubstr(shownHostile + ": title \"T\""));
  EXPECT_THAT(run.out, Not(HasSubstr("\ngnp.json")));
  EXPECT_THAT(run.out + run.err, Not(HasSubstr("\xe2\x80\xae")));
}

// One review at a time in a folder: the second refuses with 73 while the first writes, and
// the first one's review is whole. The first review holds its download until the second
// has ended, so the two certainly overlap.
TEST(PreviewIntakeTest, ASecondReviewIntoAFolderInUseRefusesWith73) {
  TempDir dir;
  std::mutex mutex;
  std::condition_variable changed;
  bool arrived = false;
  bool released = false;
  auto http = std::make_unique<httplib::Server>();
  http->Get("/held.jpg", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    arrived = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    res.status = 404;
  });
  LoopbackServer server(std::move(http));
  const fs::path first = dir.writeFile("first.json", attachmentPayload(server.url("/held.jpg")));
  const fs::path second = dir.writeFile("second.json", kGoodPayload);
  const fs::path out = dir.path() / "review";

  ProcessRun firstRun;
  std::thread firstThread([&] {
    firstRun = preview({"--allow-private-addresses", "--out", out.string(), first.string()},
                       dir.makeDirectory("first-run"), dir.path());
  });
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; });
  }
  EXPECT_TRUE(arrived);
  const ProcessRun secondRun =
      preview({"--out", out.string(), second.string()}, dir.makeDirectory("second-run"), dir.path());
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  firstThread.join();
  EXPECT_EQ(secondRun.status, 73) << secondRun.out << secondRun.err;
  EXPECT_THAT(secondRun.err, HasSubstr(": the folder is in use: another review is writing into it"));
  ASSERT_EQ(firstRun.status, 1) << firstRun.out << firstRun.err;  // its attachment: a 404
  const auto summary = readSummary(out);
  ASSERT_EQ(summary.at("payloads").as_array().size(), 1u);
  EXPECT_EQ(std::string(summary.at("payloads").at(0).at("name").as_string()), first.string());
  EXPECT_FALSE(fs::exists(out / "second"));
}

// An --out inside the folder under review is not reviewed the second time round; a folder
// reused as --out keeps only this review; what no review wrote there is refused (73), not
// deleted.
TEST(PreviewIntakeTest, TheOutputFolderHoldsOnlyThisReviewAndIsNeverReviewed) {
  TempDir dir;
  dir.writeFile("in/a.json", kGoodPayload);
  dir.writeFile("in/b.json", kGoodPayload);
  const fs::path out = dir.path() / "in/review";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ProcessRun run = preview({"--out", out.string(), "in"}, dir);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto summary = readSummary(out);
    EXPECT_EQ(summary.at("payloads").as_array().size(), 2u) << run.out;
  }
  // Another review into the same folder: the earlier one's folders go.
  const ProcessRun only = preview({"--out", out.string(), "in/b.json"}, dir);
  ASSERT_EQ(only.status, 0) << only.out << only.err;
  EXPECT_FALSE(fs::exists(out / "a"));
  EXPECT_TRUE(fs::exists(out / "b/payload.json"));

  // A folder holding files of the writer's own.
  const fs::path mine = dir.writeFile("mine/notes.txt", "my notes");
  dir.makeDirectory("mine/drafts");
  const ProcessRun refused = preview({"--out", (dir.path() / "mine").string(), "in/a.json"}, dir);
  EXPECT_EQ(refused.status, 73) << refused.out << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("mine: holds drafts, notes.txt, which no review marked as its own"));
  EXPECT_EQ(readFile(mine), "my notes");
  EXPECT_TRUE(fs::is_directory(dir.path() / "mine/drafts"));
  EXPECT_FALSE(fs::exists(dir.path() / "mine/index.html"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "mine"), fs::directory_iterator()), 2);
}

// A test server of the machine the review runs on, with a page that must not end up in a
// review, and a picture.
class PreviewNetworkTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kPage = "<html><body>CREDENTIALS-OF-THE-HOST</body></html>\n";

  void SetUp() override {
    picture_ = readFile(fs::path(NE_SOURCE_DIR) / "examples/media/sunflower.jpg");
    auto http = std::make_unique<httplib::Server>();
    http->Get("/admin/token.jpg", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content(std::string(kPage), "text/html");
    });
    http->Get("/media/sunflower.jpg", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content(picture_, "image/jpeg");
    });
    // Resolved against the URL as written (https://media.campaign.invalid/c/relative), not
    // against the map's replacement, this leads to the picture.
    http->Get("/media/relative", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/c/sunflower.jpg");
    });
    http->Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", otherURL_);
    });
    server_ = std::make_unique<LoopbackServer>(std::move(http));
    auto other = std::make_unique<httplib::Server>();
    other->Get("/sunflower.jpg", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      res.set_content(picture_, "image/jpeg");
    });
    other_ = std::make_unique<LoopbackServer>(std::move(other));
    otherURL_ = other_->url("/sunflower.jpg");
  }

  std::string picture_;
  std::atomic<int> requests_{0};
  std::string otherURL_;  // set before any request
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<LoopbackServer> other_;
};

// The service program's own options, which the review gives it: every connection's address
// is checked, after the name lookup and on redirects; a map serves a prefix from elsewhere
// while the record names the URL as written.
TEST_F(PreviewNetworkTest, TheServiceProgramRefusesPrivateAddressesWhereItConnects) {
  TempDir dir;
  const std::string allowServer = "127.0.0.1:" + std::to_string(server_->port());
  const std::string refusal = "is a private address, and this run refuses private addresses.";
  const struct {
    const char* label;
    std::string url;
    std::vector<std::string> options;
    const char* error;  // in the transfer's description; null: attached
    std::string recorded;
  } kCases[] = {
      {"a loopback address", server_->url("/media/sunflower.jpg"),
       {"--refuse-private-addresses"}, "127.0.0.1 is a private address", ""},
      {"a name that resolves to loopback", server_->url("/media/sunflower.jpg", "http", "localhost"),
       {"--refuse-private-addresses"}, refusal.c_str(), ""},
      {"an allowed address and port", server_->url("/media/sunflower.jpg"),
       {"--refuse-private-addresses", "--allow-address", allowServer}, nullptr, ""},
      {"a redirect from an allowed address to another port", server_->url("/elsewhere"),
       {"--refuse-private-addresses", "--allow-address", allowServer}, refusal.c_str(), ""},
      {"without the option, as on the device", server_->url("/media/sunflower.jpg"), {}, nullptr, ""},
      {"a mapped prefix, a relative redirect below it",
       "https://media.campaign.invalid/c/relative",
       {"--refuse-private-addresses", "--allow-address", allowServer, "--map-url",
        "https://media.campaign.invalid/c/", server_->url("/media/")},
       nullptr, "https://media.campaign.invalid/c/relative"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path payload = dir.writeFile("p" + std::to_string(n) + ".json", attachmentPayload(c.url));
    const fs::path result = dir.path() / ("r" + std::to_string(n++) + ".json");
    std::vector<std::string> args = {"--notification", payload.string(), "--result",
                                     result.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const int before = requests_;
    const ProcessRun run = runProgram(kService, args, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto record = boost::json::parse(readFile(result));
    const auto& transfer = record.at("transfers").at(0);
    const auto attachments = record.at("displayed").at("attachments").as_array().size();
    if (c.error == nullptr) {
      EXPECT_TRUE(transfer.at("error").is_null()) << boost::json::serialize(transfer);
      EXPECT_EQ(attachments, 1u);
    } else {
      EXPECT_EQ(transfer.at("error").at("code"), -1004);
      EXPECT_THAT(std::string(transfer.at("error").at("description").as_string()), HasSubstr(c.error));
      EXPECT_EQ(attachments, 0u);
      // Refused before the connection: no refused server was asked for the picture.
      EXPECT_EQ(requests_, before);
    }
    if (!c.recorded.empty()) {
      EXPECT_EQ(std::string(transfer.at("url").as_string()), c.recorded);
    }
  }
}

TEST_F(PreviewNetworkTest, AReviewReachesAPrivateAddressOnlyWhenAllowedAndKeepsNoUnattachedDownload) {
  TempDir dir;
  const fs::path payload = dir.writeFile("local.json", attachmentPayload(server_->url("/admin/token.jpg")));
  const fs::path out = dir.path() / "review";

  const ProcessRun refused = preview({"--out", out.string(), payload.string()}, dir);
  ASSERT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_EQ(requests_, 0);
  std::string said = messagesOf(readSummary(out).at("payloads").at(0));
  EXPECT_THAT(said, HasSubstr("127.0.0.1 is a private address"));
  EXPECT_THAT(said, HasSubstr("run it with --allow-private-addresses"));

  const ProcessRun allowed =
      preview({"--allow-private-addresses", "--out", out.string(), payload.string()}, dir);
  ASSERT_EQ(allowed.status, 1) << allowed.out << allowed.err;  // an HTML page is no picture
  EXPECT_EQ(requests_, 1);
  said = messagesOf(readSummary(out).at("payloads").at(0));
  // What it was is in the finding; the page itself is nowhere in the review.
  EXPECT_THAT(said, HasSubstr("not kept in the review: text/html, " + std::to_string(kPage.size()) +
                              " bytes, beginning 3c 68 74 6d 6c 3e"));
  for (const auto& [path, bytes] : filesBelow(out)) {
    EXPECT_THAT(bytes, Not(HasSubstr("CREDENTIALS-OF-THE-HOST"))) << path;
  }
}

TEST_F(PreviewNetworkTest, AMapServesACDNsURLsFromAFolderAndTheReviewNamesTheCDN) {
  TempDir dir;
  dir.writeFile("media/sunflower.jpg", picture_);
  const std::string url = "https://media.campaign.invalid/spring/sunflower.jpg";
  const fs::path payload = dir.writeFile("cdn.json", attachmentPayload(url));
  const fs::path out = dir.path() / "review";

  const ProcessRun unmapped = preview({"--out", out.string(), payload.string()}, dir);
  ASSERT_EQ(unmapped.status, 1) << unmapped.out << unmapped.err;
  EXPECT_THAT(messagesOf(readSummary(out).at("payloads").at(0)),
              HasSubstr("without a network, serve the files from a folder: --map-url "
                        "https://media.campaign.invalid/=DIR"));

  const ProcessRun mapped = preview(
      {"--out", out.string(), "--map-url", "https://media.campaign.invalid/spring/=media",
       payload.string()},
      dir);
  ASSERT_EQ(mapped.status, 0) << mapped.out << mapped.err;
  const auto summary = readSummary(out);
  EXPECT_EQ(summary.at("payloads").at(0).at("shows").at("attachments").as_array().size(), 1u);
  const auto record = boost::json::parse(readFile(out / "cdn/service-result.json"));
  EXPECT_EQ(std::string(record.at("transfers").at(0).at("url").as_string()), url);
  EXPECT_THAT(readFile(out / "cdn/payload.json"), HasSubstr(url));  // delivered as written
  EXPECT_THAT(mapped.out, HasSubstr("Attachment URL string is " + url));

  const struct {
    std::vector<std::string> args;
    const char* says;
  } kBad[] = {
      {{"--map-url", "media", payload.string()}, "expected PREFIX=DIR"},
      {{"--map-url", "ftp://x/=media", payload.string()}, "an http or https URL with a host"},
      {{"--map-url", "https://x/=none", payload.string()}, "none is not a folder"},
  };
  for (const auto& c : kBad) {
    const ProcessRun run = preview(c.args, dir);
    EXPECT_EQ(run.status, 64) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
}

TEST(PreviewIntakeTest, AnAttachmentURLsPasswordIsMaskedInAllTheReviewShows) {
  TempDir dir;
  const fs::path payload = dir.writeFile(
      "secret.json", attachmentPayload("http://campaign:hunter2pw@127.0.0.1:{{PORT}}/none.jpg"));
  const fs::path out = dir.path() / "review";
  const ProcessRun run = preview({"--out", out.string(), payload.string()}, dir);
  ASSERT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("http://campaign:***@127.0.0.1:"));
  EXPECT_THAT(run.out + run.err, Not(HasSubstr("hunter2pw")));
  for (const char* document : {"index.html", "summary.json", "junit.xml"}) {
    SCOPED_TRACE(document);
    const std::string text = readFile(out / document);
    EXPECT_THAT(text, Not(HasSubstr("hunter2pw")));
    EXPECT_THAT(text, HasSubstr("campaign:***@"));
  }
  // The payload as delivered keeps its bytes.
  EXPECT_THAT(readFile(out / "secret/payload.json"), HasSubstr("campaign:hunter2pw@"));
}

}  // namespace
