#include "platform/usernotifications/un_notification_attachment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "tests/platform/usernotifications/format_samples.h"

namespace platform {
namespace {

using namespace std::string_literals;
using namespace samples;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

const std::string kHtml = "<!DOCTYPE html>\n<html><body><p>Not a picture</p></body></html>\n";

std::shared_ptr<UNNotificationAttachment> attach(const std::filesystem::path& path,
                                                 std::shared_ptr<NSError>* error,
                                                 std::string_view identifier = "") {
  return UNNotificationAttachment::attachmentWithIdentifier(
      identifier, NSURL::fileURLWithPath(path.string()), nullptr, error);
}

TEST(UNNotificationAttachmentTest, ChecksRealFiles) {
  enum class Make { kFile, kSparse, kDirectory, kNothing };
  const struct {
    const char* name;
    Make make;
    std::string bytes;
    std::uint64_t sparseSize;
    std::string_view type;       // empty: refused
    std::string_view errorPart;  // for a refusal
  } kCases[] = {
      {"photo.jpg", Make::kFile, jpegBytes(), 0, "public.jpeg", ""},
      {"photo.jpeg", Make::kFile, jpegBytes(), 0, "public.jpeg", ""},
      {"PHOTO.JPG", Make::kFile, jpegBytes(), 0, "public.jpeg", ""},
      {"picture.png", Make::kFile, pngBytes(), 0, "public.png", ""},
      {"animation.Gif", Make::kFile, gifBytes(), 0, "com.compuserve.gif", ""},
      {"clip.mp4", Make::kFile, isoMediaBytes("isom"), 0, "public.mpeg-4", ""},
      {"clip.m4v", Make::kFile, isoMediaBytes("M4V "), 0, "com.apple.m4v-video", ""},
      {"clip.mov", Make::kFile, isoMediaBytes("qt  "), 0, "com.apple.quicktime-movie", ""},
      {"clip.mpg", Make::kFile, mpegBytes(), 0, "public.mpeg", ""},
      {"clip.avi", Make::kFile, aviBytes(), 0, "public.avi", ""},
      {"song.mp3", Make::kFile, mp3Bytes(), 0, "public.mp3", ""},
      {"voice.m4a", Make::kFile, isoMediaBytes("M4A "), 0, "com.apple.m4a-audio", ""},
      // An audio-only MPEG-4 file with a generic brand reads as video/mp4; still audio.
      {"voice2.m4a", Make::kFile, isoMediaBytes("mp42"), 0, "com.apple.m4a-audio", ""},
      {"sound.wav", Make::kFile, wavBytes(), 0, "com.microsoft.waveform-audio", ""},
      {"sound.aiff", Make::kFile, aiffBytes(), 0, "public.aiff-audio", ""},
      {"sound.aif", Make::kFile, aiffBytes(), 0, "public.aiff-audio", ""},
      // Another supported format of the same kind is fine, as on the device.
      {"really-png.jpg", Make::kFile, pngBytes(), 0, "public.jpeg", ""},
      {"at-limit.jpg", Make::kSparse, jpegBytes(), 10 * kMiB, "public.jpeg", ""},

      {"page.jpg", Make::kFile, kHtml, 0, "", "File is not a valid image: text/html"},
      {"empty.png", Make::kFile, "", 0, "", "File is not a valid image: application/x-empty"},
      // A format the platform does not take is named as libmagic knows it.
      {"document.jpg", Make::kFile, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n"s, 0, "",
       "File is not a valid image: application/pdf"},
      {"sound-as-video.mp4", Make::kFile, wavBytes(), 0, "",
       "File is not a valid video: audio/x-wav"},
      {"photo-as-audio.mp3", Make::kFile, jpegBytes(), 0, "",
       "File is not a valid audio file: image/jpeg"},
      {"notes.txt", Make::kFile, "plain text\n", 0, "", "Unsupported file type: .txt"},
      {"photo.webp", Make::kFile, jpegBytes(), 0, "", "Unsupported file type: .webp"},
      {"no-extension", Make::kFile, jpegBytes(), 0, "", "Unsupported file type: no extension"},
      {"trailing-dot.", Make::kFile, jpegBytes(), 0, "", "Unsupported file type: no extension"},
      {"huge.jpg", Make::kSparse, jpegBytes(), 10 * kMiB + 1, "",
       "File is larger than the 10 MiB limit for images"},
      {"long.mp3", Make::kSparse, mp3Bytes(), 5 * kMiB + 1, "",
       "File is larger than the 5 MiB limit for audio"},
      {"long.mov", Make::kSparse, isoMediaBytes("qt  "), 50 * kMiB + 1, "",
       "File is larger than the 50 MiB limit for videos"},
      {"folder.jpg", Make::kDirectory, "", 0, "", "Not a regular file: "},
      {"missing.jpg", Make::kNothing, "", 0, "", "No file at "},
  };
  testing::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = dir.path() / c.name;
    switch (c.make) {
      case Make::kFile:
        path = dir.writeFile(c.name, c.bytes);
        break;
      case Make::kSparse:
        path = dir.writeSparseFile(c.name, c.bytes, c.sparseSize);
        break;
      case Make::kDirectory:
        path = dir.makeDirectory(c.name);
        break;
      case Make::kNothing:
        break;
    }
    const auto url = NSURL::fileURLWithPath(path.string());
    std::shared_ptr<NSError> error;
    const auto attachment =
        UNNotificationAttachment::attachmentWithIdentifier("id", url, nullptr, &error);
    if (!c.type.empty()) {
      ASSERT_NE(attachment, nullptr) << error->localizedDescription();
      EXPECT_EQ(error, nullptr);
      EXPECT_EQ(attachment->type(), c.type);
      EXPECT_EQ(attachment->URL(), url);
      EXPECT_EQ(attachment->identifier(), "id");
      continue;
    }
    EXPECT_EQ(attachment, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), UNErrorDomain);
    EXPECT_NE(error->localizedDescription().find(c.errorPart), std::string::npos)
        << error->localizedDescription();
  }
}

// The type check's answer for each format of the platform's table, and for the bodies it
// must refuse, at the size of a small file and well past the part of the file it reads. The
// file is named with an extension of another kind, so that the refusal names the answer.
TEST(UNNotificationAttachmentTest, TypeCheckAnswersTheSameAtEverySize) {
  const struct {
    const char* format;
    std::string bytes;
    const char* foreignName;  // an extension whose kind the format is not of
    const char* ownName;      // an extension that takes it, or "" for a body to refuse
    std::string_view answer;
  } kCases[] = {
      {"JPEG", jpegBytes(), "x.mp3", "x.jpg", "image/jpeg"},
      {"PNG", pngBytes(), "x.mp3", "x.png", "image/png"},
      {"GIF", gifBytes(), "x.mp3", "x.gif", "image/gif"},
      {"MP3", mp3Bytes(), "x.jpg", "x.mp3", "audio/mpeg"},
      {"M4A", isoMediaBytes("M4A "), "x.jpg", "x.m4a", "audio/x-m4a"},
      {"WAV", wavBytes(), "x.jpg", "x.wav", "audio/x-wav"},
      {"AIFF", aiffBytes(), "x.jpg", "x.aiff", "audio/x-aiff"},
      {"MP4", isoMediaBytes("isom"), "x.jpg", "x.mp4", "video/mp4"},
      {"M4V", isoMediaBytes("M4V "), "x.jpg", "x.m4v", "video/x-m4v"},
      {"QuickTime", isoMediaBytes("qt  "), "x.jpg", "x.mov", "video/quicktime"},
      {"MPEG", mpegBytes(), "x.jpg", "x.mpg", "video/mpeg"},
      {"AVI", aviBytes(), "x.jpg", "x.avi", "video/x-msvideo"},
      {"HTML error page", htmlPage(4096), "x.jpg", "", "text/html"},
      {"text body", textBody(4096), "x.jpg", "", "text/plain"},
  };
  // Below every kind's limit (audio: 5 MiB), and far past the prefix that is read.
  constexpr std::size_t kLarge = 4 * kMiB + 12345;
  testing::TempDir dir;
  for (const auto& c : kCases) {
    const bool refused = std::string_view(c.ownName).empty();
    const std::string large =
        refused ? (c.answer == "text/html" ? htmlPage(kLarge) : textBody(kLarge))
                : c.bytes + noiseBytes(kLarge - c.bytes.size());
    for (const std::string* bytes : {&c.bytes, &large}) {
      SCOPED_TRACE(std::string(c.format) + ", " + std::to_string(bytes->size()) + " bytes");
      std::shared_ptr<NSError> error;
      EXPECT_EQ(attach(dir.writeFile(c.foreignName, *bytes), &error), nullptr);
      ASSERT_NE(error, nullptr);
      EXPECT_EQ(error->code(), 105);
      const std::string description = error->localizedDescription();
      EXPECT_EQ(description.substr(description.rfind(": ") + 2), c.answer) << description;
      if (refused) continue;
      error.reset();
      EXPECT_NE(attach(dir.writeFile(c.ownName, *bytes), &error), nullptr)
          << error->localizedDescription();
    }
  }
}

// A text body of several MiB, the size where the type check used to read and scan the most.
TEST(UNNotificationAttachmentTest, RefusesALargeTextBody) {
  testing::TempDir dir;
  for (const char* name : {"body.jpg", "body.mp4"}) {
    SCOPED_TRACE(name);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(attach(dir.writeFile(name, textBody(9 * kMiB)), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_THAT(error->localizedDescription(), ::testing::EndsWith(": text/plain"));
  }
}

TEST(UNNotificationAttachmentTest, EachRuleHasItsOwnCode) {
  testing::TempDir dir;
  const std::filesystem::path refused[] = {
      dir.writeFile("page.jpg", kHtml),                            // bytes
      dir.writeFile("notes.txt", "text"),                          // extension
      dir.writeSparseFile("huge.png", pngBytes(), 10 * kMiB + 1),  // size
      dir.makeDirectory("folder.gif"),                             // regular file
      dir.path() / "missing.png",                                  // existence
  };
  std::set<long> codes;
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(attach(path, &error), nullptr);
    ASSERT_NE(error, nullptr);
    codes.insert(error->code());
  }
  EXPECT_EQ(codes.size(), std::size(refused));
}

TEST(UNNotificationAttachmentTest, RefusesWhatIsNotALocalFileURL) {
  const struct {
    std::shared_ptr<NSURL> url;
    std::string_view errorPart;
  } kCases[] = {
      {nullptr, "No attachment URL"},
      {NSURL::URLWithString("https://user:secret@cdn.example/a.jpg"),
       "Not a local file URL: https://user:***@cdn.example/a.jpg"},
      {NSURL::URLWithString("file://server.example/srv/a.jpg"), "Not a local file URL"},
      {NSURL::URLWithString("relative/a.jpg"), "Not a local file URL"},
      {NSURL::fileURLWithPath(std::string("/tmp/a\0b.jpg", 12)), "Not a usable file path"},
  };
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    std::shared_ptr<NSError> error;
    EXPECT_EQ(
        UNNotificationAttachment::attachmentWithIdentifier("", kCases[i].url, nullptr, &error),
        nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), UNErrorDomain);
    EXPECT_NE(error->localizedDescription().find(kCases[i].errorPart), std::string::npos)
        << error->localizedDescription();
  }
}

// Root reads every file, so as root the check runs in a child that has given root up.
TEST(UNNotificationAttachmentTest, RefusesAFileItCannotRead) {
  testing::TempDir dir;
  const auto path = dir.writeFile("locked.jpg", jpegBytes());
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const auto check = [&]() -> bool {
    std::shared_ptr<NSError> error;
    return attach(path, &error) == nullptr && error != nullptr &&
           error->localizedDescription().find("File cannot be read: " + path.string()) !=
               std::string::npos;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UNNotificationAttachmentTest, EmptyIdentifierBecomesANewUUID) {
  testing::TempDir dir;
  const auto path = dir.writeFile("photo.jpg", jpegBytes());
  const std::regex uuidV4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> identifiers;
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<NSError> error;
    const auto attachment = attach(path, &error);
    ASSERT_NE(attachment, nullptr);
    EXPECT_TRUE(std::regex_match(attachment->identifier(), uuidV4)) << attachment->identifier();
    identifiers.insert(attachment->identifier());
  }
  EXPECT_EQ(identifiers.size(), 3u);

  std::shared_ptr<NSError> error;
  const auto named = attach(path, &error, "campaign-image");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->identifier(), "campaign-image");
}

TEST(UNNotificationAttachmentTest, ChecksFromManyThreadsAtOnce) {
  testing::TempDir dir;
  const auto good = dir.writeFile("photo.png", pngBytes());
  const auto bad = dir.writeFile("page.gif", kHtml);
  std::vector<std::thread> threads;
  std::vector<int> accepted(8, 0);
  std::vector<int> refused(8, 0);
  for (std::size_t t = 0; t < accepted.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        std::shared_ptr<NSError> error;
        if (attach(good, &error) != nullptr) ++accepted[t];
        if (attach(bad, &error) == nullptr && error != nullptr) ++refused[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < accepted.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(accepted[t], 20);
    EXPECT_EQ(refused[t], 20);
  }
}

TEST(AttachmentKindForExtensionTest, KnowsThePlatformTypes) {
  const struct {
    std::string_view extension;
    std::string_view type;  // empty: unknown
    std::string_view kind;
    std::uint64_t maximumBytes;
  } kCases[] = {
      {"jpg", "public.jpeg", "image", 10 * kMiB},
      {"JPEG", "public.jpeg", "image", 10 * kMiB},
      {"png", "public.png", "image", 10 * kMiB},
      {"gif", "com.compuserve.gif", "image", 10 * kMiB},
      {"mp3", "public.mp3", "audio", 5 * kMiB},
      {"m4a", "com.apple.m4a-audio", "audio", 5 * kMiB},
      {"wav", "com.microsoft.waveform-audio", "audio", 5 * kMiB},
      {"aif", "public.aiff-audio", "audio", 5 * kMiB},
      {"aiff", "public.aiff-audio", "audio", 5 * kMiB},
      {"mp4", "public.mpeg-4", "video", 50 * kMiB},
      {"m4v", "com.apple.m4v-video", "video", 50 * kMiB},
      {"mov", "com.apple.quicktime-movie", "video", 50 * kMiB},
      {"mpg", "public.mpeg", "video", 50 * kMiB},
      {"mpeg", "public.mpeg", "video", 50 * kMiB},
      {"avi", "public.avi", "video", 50 * kMiB},
      {"txt", "", "", 0},
      {"", "", "", 0},
      {".jpg", "", "", 0},
      {"jpg ", "", "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extension);
    const auto kind = attachmentKindForExtension(c.extension);
    if (c.type.empty()) {
      EXPECT_FALSE(kind.has_value());
      continue;
    }
    ASSERT_TRUE(kind.has_value());
    EXPECT_EQ(kind->type, c.type);
    EXPECT_EQ(kind->kind, c.kind);
    EXPECT_EQ(kind->maximumBytes, c.maximumBytes);
  }
}

}  // namespace
}  // namespace platform
