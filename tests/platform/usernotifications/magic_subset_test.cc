#include "platform/usernotifications/magic_subset.h"

#include <gtest/gtest.h>
#include <magic.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/usernotifications/attachment_formats.h"
#include "tests/platform/usernotifications/format_samples.h"

namespace platform {
namespace {

using namespace samples;
using namespace std::string_literals;

constexpr std::size_t kRecord = 376;

std::vector<std::byte> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto bytes = std::as_bytes(std::span(text));
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string_view> platformMimeTypes() {
  std::vector<std::string_view> types;
  for (const auto& format : kAttachmentFormats) types.push_back(format.mimeType);
  return types;
}

std::uint32_t recordCount(const std::vector<std::byte>& database, int set) {
  std::uint32_t count;
  std::memcpy(&count, database.data() + 8 + 4 * set, sizeof count);
  return count;
}

// A libmagic handle on a compiled database held in memory, as the attachment check makes one.
class Magic {
 public:
  explicit Magic(std::vector<std::byte> database) : database_(std::move(database)) {
    cookie_ = ::magic_open(MAGIC_MIME_TYPE | MAGIC_ERROR);
    void* buffers[] = {database_.data()};
    std::size_t sizes[] = {database_.size()};
    loaded_ = cookie_ != nullptr && ::magic_load_buffers(cookie_, buffers, sizes, 1) == 0;
  }
  ~Magic() { ::magic_close(cookie_); }
  Magic(const Magic&) = delete;
  Magic& operator=(const Magic&) = delete;

  [[nodiscard]] bool loaded() const { return loaded_; }
  [[nodiscard]] std::string typeOf(const std::string& bytes) const {
    const char* type = ::magic_buffer(cookie_, bytes.data(), bytes.size());
    return type != nullptr ? type : std::string("error: ") + ::magic_error(cookie_);
  }

 private:
  std::vector<std::byte> database_;
  magic_t cookie_;
  bool loaded_ = false;
};

TEST(CompiledMagicSubsetTest, AnswersAsTheWholeDatabaseOnThePlatformsFormats) {
  const std::vector<std::byte> whole = readBytes(NE_MAGIC_DATABASE);
  std::string failure;
  const auto types = platformMimeTypes();
  auto subset = compiledMagicSubset(whole, types, &failure);
  ASSERT_TRUE(subset) << failure;
  // Far fewer tests to pass on the way to an answer; the named tests for `use` stay whole.
  EXPECT_LT(recordCount(*subset, 0), recordCount(whole, 0) / 4);
  EXPECT_LE(recordCount(*subset, 1), recordCount(whole, 1));

  const Magic wholeMagic(whole);
  const Magic subsetMagic(std::move(*subset));
  ASSERT_TRUE(wholeMagic.loaded());
  ASSERT_TRUE(subsetMagic.loaded());
  const struct {
    const char* format;
    std::string bytes;
  } kFormats[] = {
      {"JPEG", jpegBytes()},
      {"PNG", pngBytes()},
      {"GIF", gifBytes()},
      {"MP3 with a tag", mp3Bytes()},  // its type comes from a second look past the tag
      {"MP3 frames", mp3Bytes().substr(10)},
      {"M4A", isoMediaBytes("M4A ")},
      {"generic MPEG-4", isoMediaBytes("mp42")},
      {"MP4", isoMediaBytes("isom")},
      {"M4V", isoMediaBytes("M4V ")},
      {"QuickTime", isoMediaBytes("qt  ")},
      {"WAV", wavBytes()},
      {"AIFF", aiffBytes()},
      {"MPEG", mpegBytes()},
      {"AVI", aviBytes()},
  };
  for (const auto& c : kFormats) {
    for (const std::string& bytes : {c.bytes, c.bytes + noiseBytes(70000)}) {
      SCOPED_TRACE(std::string(c.format) + ", " + std::to_string(bytes.size()) + " bytes");
      const std::string answer = wholeMagic.typeOf(bytes);
      EXPECT_NE(std::find(types.begin(), types.end(), answer), types.end()) << answer;
      EXPECT_EQ(subsetMagic.typeOf(bytes), answer);
    }
  }
  // Of anything else the subset knows nothing: its answer is none of the platform's types,
  // so that the check asks the whole database what the file is.
  const struct {
    const char* body;
    std::string bytes;
  } kOthers[] = {
      {"HTML error page", htmlPage(4096)},
      {"text body", textBody(4096)},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"s},
      {"ZIP", "PK\x03\x04\x14\x00\x00\x00\x08\x00"s + noiseBytes(200)},
      {"noise", noiseBytes(4096)},
  };
  for (const auto& c : kOthers) {
    SCOPED_TRACE(c.body);
    const std::string answer = subsetMagic.typeOf(c.bytes);
    EXPECT_EQ(std::find(types.begin(), types.end(), answer), types.end()) << answer;
  }
}

// A database compiled by libmagic from tests written for the purpose: which groups the cut
// keeps is seen from what each database answers.
TEST(CompiledMagicSubsetTest, KeepsTheTestsThatCanNameAWantedType) {
  testing::TempDir dir;
  dir.writeFile("tests",
                "0\tstring\tWANTED\twanted directly\n"
                "!:mime\timage/png\n"
                "0\tstring\tOTHER\tanother format\n"
                "!:mime\tapplication/x-other\n"
                "0\tstring\tNAMED\tthrough a name\n"
                ">5\tuse\tnamed-part\n"
                "0\tstring\tAGAIN\tlooks again further on\n"
                ">5\tindirect\tx\n"
                "0\tname\tnamed-part\n"
                ">0\tstring\tG\tnamed part\n"
                "!:mime\timage/gif\n"
                "0\tname\tunused-part\n"
                ">0\tstring\tU\tunused part\n"
                "!:mime\timage/png\n");
  // libmagic writes the compiled file beside the working directory's name for it.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  magic_t compiler = ::magic_open(MAGIC_NONE);
  const int compiled = ::magic_compile(compiler, "tests");
  const std::string compileError = compiled == 0 ? "" : ::magic_error(compiler);
  ::magic_close(compiler);
  std::filesystem::current_path(before);
  ASSERT_EQ(compiled, 0) << compileError;
  const std::vector<std::byte> whole = readBytes(dir.path() / "tests.mgc");

  const std::string_view wanted[] = {"image/png", "image/gif"};
  std::string failure;
  auto subset = compiledMagicSubset(whole, wanted, &failure);
  ASSERT_TRUE(subset) << failure;
  // WANTED, NAMED (with its continuation) and AGAIN (with its) of set 0; named-part's two.
  EXPECT_EQ(recordCount(*subset, 0), 5u);
  EXPECT_EQ(recordCount(*subset, 1), 2u);
  EXPECT_EQ(subset->size(), (1 + 5 + 2) * kRecord);

  const Magic wholeMagic(whole);
  const Magic subsetMagic(std::move(*subset));
  ASSERT_TRUE(subsetMagic.loaded());
  const struct {
    const char* bytes;
    const char* whole;
    const char* subset;
  } kCases[] = {
      {"WANTED...", "image/png", "image/png"},
      {"NAMEDG...", "image/gif", "image/gif"},
      {"AGAINWANTED...", "image/png", "image/png"},
      {"OTHER...", "application/x-other", "text/plain"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(wholeMagic.typeOf(c.bytes), c.whole);
    EXPECT_EQ(subsetMagic.typeOf(c.bytes), c.subset);
  }
}

TEST(CompiledMagicSubsetTest, RefusesWhatIsNotACompiledDatabaseOfItsFormat) {
  const auto database = [](std::uint32_t magic, std::uint32_t version, std::uint32_t tests,
                           std::uint32_t named, std::size_t records) {
    std::vector<std::byte> bytes((1 + records) * kRecord);
    const std::uint32_t header[] = {magic, version, tests, named};
    std::memcpy(bytes.data(), header, sizeof header);
    return bytes;
  };
  const struct {
    const char* what;
    std::vector<std::byte> bytes;
    const char* reason;
  } kCases[] = {
      {"empty", {}, "not a whole number of 376-byte records"},
      {"cut short", std::vector<std::byte>(kRecord + 100), "not a whole number"},
      {"a source file", database(0x6E6F7266, 18, 0, 0, 0), "magic number"},
      {"the other byte order", database(0x1C041EF1, 18, 0, 0, 0), "other byte order"},
      {"another format", database(0xF11E041C, 17, 0, 0, 0), "format 17, not 18"},
      {"counts beyond its end", database(0xF11E041C, 18, 3, 2, 4), "counts 3 + 2 records, but"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string failure;
    EXPECT_FALSE(compiledMagicSubset(c.bytes, platformMimeTypes(), &failure));
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
  }
}

}  // namespace
}  // namespace platform
