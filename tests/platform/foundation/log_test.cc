#include "platform/foundation/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(LogSafeTextTest, EscapesEveryCharacterThatBreaksOrReordersALineAndNothingElse) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } kCases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"line\nfeed", "line\\nfeed"},
      {"cr\rtab\t", "cr\\rtab\\t"},
      {"nul\0byte"sv, "nul\\0byte"},
      {"\x01", "\\u{01}"},
      {"\x1b[31mred", "\\u{1B}[31mred"},
      {"\x1f", "\\u{1F}"},
      {"\x7f", "\\u{7F}"},
      {"\x0b\x0c", "\\u{0B}\\u{0C}"},
      // Backslashes, quotes and non-ASCII bytes are left as they are.
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"\x80\xff", "\x80\xff"},
      {" ~", " ~"},
      // Characters that end a line or reorder one, escaped whole as code points.
      {"next\xc2\x85line", "next\\u{85}line"},
      {"\xc2\x80\xc2\x9f", "\\u{80}\\u{9F}"},
      {"jpg\xe2\x80\xa8[quorvex] Attachment type is jpg",
       "jpg\\u{2028}[quorvex] Attachment type is jpg"},
      {"\xe2\x80\xa9", "\\u{2029}"},
      {"\xd8\x9c", "\\u{61C}"},
      {"\xe2\x80\x8e\xe2\x80\x8f", "\\u{200E}\\u{200F}"},
      {"\xe2\x80\xaa\xe2\x80\xae", "\\u{202A}\\u{202E}"},
      {"\xe2\x81\xa6\xe2\x81\xa9", "\\u{2066}\\u{2069}"},
      // Their neighbours, a malformed sequence and an overlong form stay as they are.
      {"\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xaa"},
      {"\xe2\x80", "\xe2\x80"},
      {"\xe2\x80\x41", "\xe2\x80\x41"},
      {"\xe0\x80\xa8", "\xe0\x80\xa8"},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logSafeText(kCases[i].text), kCases[i].expected);
  }
}

TEST(LogSafeURLTest, MasksThePasswordOnly) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } kCases[] = {
      {"https://user:secret@cdn.example/a.jpg", "https://user:***@cdn.example/a.jpg"},
      {"https://cdn.example/a.jpg", "https://cdn.example/a.jpg"},
      {"https://user@cdn.example/a.jpg", "https://user@cdn.example/a.jpg"},
      {"https://user:@cdn.example/", "https://user:@cdn.example/"},
      {"https://cdn.example/p@th/a:b@c.jpg", "https://cdn.example/p@th/a:b@c.jpg"},
      {"https://cdn.example?x=u:p@b", "https://cdn.example?x=u:p@b"},
      {"https://u:p@host#frag:x@y", "https://u:***@host#frag:x@y"},
      // The userinfo ends at the authority's last '@'; a password may hold ':' and '@'.
      {"https://u:p@ss@host/x", "https://u:***@host/x"},
      {"https://u:p:q@host", "https://u:***@host"},
      {"ftp://anon:mail@ftp.example:21/pub", "ftp://anon:***@ftp.example:21/pub"},
      // Text that does not parse as a URL is masked all the same.
      {"ht tp://us er:pa ss@ho st/x|y", "ht tp://us er:***@ho st/x|y"},
      {"https://u:pw@host\nINJECTED", "https://u:***@host\\nINJECTED"},
      {"https://h/r?to=https://u:p@evil.example/x", "https://h/r?to=https://u:***@evil.example/x"},
      {"no url here: a:b@c", "no url here: a:b@c"},
      {"", ""},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(logSafeURL(kCases[i].text), kCases[i].expected);
  }
}

TEST(WriteLogLineTest, ALineFeedInPayloadTextStillMakesOneLine) {
  testing::LogCapture log;
  writeLogLine("[quorvex] Attachment url: " + logSafeURL("https://a:b@x.example/\nfake line"));
  writeLogLine("[quorvex] second");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.output(),
            "[quorvex] Attachment url: https://a:***@x.example/\\nfake line\n[quorvex] second\n");
}

// Points standard output somewhere else for the life of the object.
class StdoutRedirect {
 public:
  explicit StdoutRedirect(int fd) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    EXPECT_GE(::dup2(fd, STDOUT_FILENO), 0);
  }
  ~StdoutRedirect() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  const int saved_;
};

// In packet mode (O_DIRECT) each write(2) into a pipe becomes its own packet and each read
// returns at most one packet, so the reads show exactly how many writes there were.
TEST(WriteLogLineTest, WritesEachLineInOneWriteToStandardOutput) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_DIRECT | O_CLOEXEC), 0) << std::strerror(errno);
  const std::vector<std::string> lines = {"[quorvex] one", "[quorvex] " + logSafeText("t\nwo"), "",
                                          std::string(3000, 'x')};
  {
    StdoutRedirect redirect(fds[1]);
    for (const std::string& line : lines) writeLogLine(line);
  }
  ::close(fds[1]);
  std::vector<std::string> packets;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got == 0) break;
    ASSERT_GT(got, 0) << std::strerror(errno);
    packets.emplace_back(buffer, static_cast<std::size_t>(got));
  }
  ::close(fds[0]);
  ASSERT_EQ(packets.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(packets[i], lines[i] + "\n");
  }
}

TEST(WriteLogLineTest, LinesFromManyThreadsNeverMix) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "out.log").string();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  {
    StdoutRedirect redirect(fd);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        // Long lines, so that a split write would show as a torn line.
        const std::string line = "[quorvex] thread " + std::to_string(t) + " " +
                                 std::string(5000, static_cast<char>('a' + t));
        for (int i = 0; i < kLinesEach; ++i) writeLogLine(line);
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  ::close(fd);
  const std::string output = testing::readFile(file);
  std::map<std::string, int> seen;
  std::size_t begin = 0;
  while (begin < output.size()) {
    const std::size_t end = output.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "output does not end with a line feed";
    ++seen[output.substr(begin, end - begin)];
    begin = end + 1;
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads));
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const std::string line = "[quorvex] thread " + std::to_string(t) + " " +
                             std::string(5000, static_cast<char>('a' + t));
    EXPECT_EQ(seen[line], kLinesEach);
  }
}

TEST(LogCaptureTest, RestoresStandardOutputWhenItEnds) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "out.log").string();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::string> captured;
  {
    StdoutRedirect redirect(fd);
    {
      testing::LogCapture log;
      writeLogLine("captured");
      captured = log.lines();
    }
    writeLogLine("on standard output");
  }
  ::close(fd);
  EXPECT_EQ(captured, std::vector<std::string>{"captured"});
  EXPECT_EQ(testing::readFile(file), "on standard output\n");
}

}  // namespace
}  // namespace platform
