#include "platform/foundation/ns_file_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/process_context.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using namespace std::string_view_literals;

TEST(NSFileManagerTest, MovesOnlyWhereNothingIsReplaced) {
  enum class Scheme { kFile, kWeb };
  const struct {
    const char* label;
    bool createSource;
    std::string_view destination;  // relative to the temporary directory
    bool createDestination;
    Scheme sourceScheme;
    Scheme destinationScheme;
    bool moved;
    std::string_view errorPart;
  } kCases[] = {
      {"rename", true, "abc.tmp.jpg", false, Scheme::kFile, Scheme::kFile, true, ""},
      {"into a subfolder", true, "sub/abc.jpg", false, Scheme::kFile, Scheme::kFile, true, ""},
      {"destination exists", true, "abc.tmp.jpg", true, Scheme::kFile, Scheme::kFile, false,
       "File exists"},
      {"missing source", false, "abc.tmp.jpg", false, Scheme::kFile, Scheme::kFile, false,
       "No such file or directory"},
      {"suffix with a separator", true, "abc.tmp.x/y.jpg", false, Scheme::kFile, Scheme::kFile,
       false, "No such file or directory"},
      {"NUL in the suffix", true, "abc.tmp.j\0pg"sv, false, Scheme::kFile, Scheme::kFile, false,
       "NUL character"},
      {"web source", true, "abc.tmp.jpg", false, Scheme::kWeb, Scheme::kFile, false,
       "not a file URL"},
      {"web destination", true, "abc.tmp.jpg", false, Scheme::kFile, Scheme::kWeb, false,
       "not a file URL"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    dir.makeDirectory("sub");
    const std::filesystem::path source = dir.path() / "abc.tmp";
    if (c.createSource) dir.writeFile("abc.tmp", "downloaded bytes");
    if (c.createDestination) dir.writeFile(std::string(c.destination), "earlier file");
    const std::string destination = dir.path().string() + "/" + std::string(c.destination);

    const auto sourceURL = c.sourceScheme == Scheme::kFile
                               ? NSURL::fileURLWithPath(source.string())
                               : NSURL::URLWithString("https://cdn.example/abc.tmp");
    const auto destinationURL = c.destinationScheme == Scheme::kFile
                                    ? NSURL::fileURLWithPath(destination)
                                    : NSURL::URLWithString("https://cdn.example/abc.tmp.jpg");
    std::shared_ptr<NSError> error;
    const bool moved =
        NSFileManager::defaultManager()->moveItemAtURL(sourceURL, destinationURL, &error);

    EXPECT_EQ(moved, c.moved);
    if (c.moved) {
      EXPECT_EQ(error, nullptr);
      EXPECT_FALSE(std::filesystem::exists(source));
      EXPECT_EQ(testing::readFile(destination), "downloaded bytes");
      continue;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSCocoaErrorDomain);
    EXPECT_NE(error->localizedDescription().find(c.errorPart), std::string::npos)
        << error->localizedDescription();
    // Whatever failed, no file was lost, replaced or made.
    if (c.createSource) {
      EXPECT_EQ(testing::readFile(source), "downloaded bytes");
    }
    if (c.createDestination) {
      EXPECT_EQ(testing::readFile(destination), "earlier file");
    }
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file()) ++entries;
    }
    EXPECT_EQ(entries, (c.createSource ? 1u : 0u) + (c.createDestination ? 1u : 0u));
  }
}

TEST(NSFileManagerTest, FailureNamesBothPaths) {
  testing::TempDir dir;
  const auto source = dir.writeFile("a.tmp", "a");
  const auto destination = dir.writeFile("b.tmp", "b");
  std::shared_ptr<NSError> error;
  EXPECT_FALSE(NSFileManager::defaultManager()->moveItemAtURL(
      NSURL::fileURLWithPath(source.string()), NSURL::fileURLWithPath(destination.string()),
      &error));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->localizedDescription().find(source.string()), std::string::npos);
  EXPECT_NE(error->localizedDescription().find(destination.string()), std::string::npos);
  // A caller that wants no error still gets the refusal.
  EXPECT_FALSE(NSFileManager::defaultManager()->moveItemAtURL(
      NSURL::fileURLWithPath(source.string()), NSURL::fileURLWithPath(destination.string()),
      nullptr));
  EXPECT_FALSE(NSFileManager::defaultManager()->moveItemAtURL(
      nullptr, NSURL::fileURLWithPath(destination.string()), &error));
}

// The move is the operating system's: one it refuses is an NSError naming both paths and
// the reason, and leaves both names as they were.
TEST(NSFileManagerTest, AMoveTheOperatingSystemRefusesIsReported) {
  const struct {
    int errorNumber;
    long code;
    const char* reason;
  } kCases[] = {
      {EACCES, 513, "Permission denied"},
      {EEXIST, 516, "File exists"},
      {EIO, 512, "Input/output error"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.reason);
    testing::TempDir dir;
    const auto source = dir.writeFile("a.tmp", "a");
    const auto destination = dir.path() / "b.jpg";
    auto* failing = new testing::FailingOperatingSystem(
        test.errorNumber, 1, testing::FailingOperatingSystem::Operation::kMove);
    const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSFileManager::defaultManager()->moveItemAtURL(
        NSURL::fileURLWithPath(source.string()), NSURL::fileURLWithPath(destination.string()),
        &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), test.code);
    EXPECT_EQ(error->localizedDescription(), "\"" + source.string() + "\" could not be moved to \"" +
                                                 destination.string() + "\": " + test.reason + ".");
    EXPECT_EQ(failing->moves(), 1u);
    EXPECT_TRUE(std::filesystem::exists(source));
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
}

class RefusingFileManager final : public NSFileManager {
 public:
  bool moveItemAtURL(const std::shared_ptr<NSURL>&, const std::shared_ptr<NSURL>&,
                     std::shared_ptr<NSError>* error) override {
    setError(error, NSError::errorWithDomain(NSCocoaErrorDomain, 512, "refused on purpose"));
    return false;
  }
};

TEST(NSFileManagerTest, DefaultManagerIsSharedAndReplaceable) {
  const auto real = NSFileManager::defaultManager();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(NSFileManager::defaultManager(), real);

  const auto refusing = std::make_shared<RefusingFileManager>();
  {
    ScopedProcessContext environment;
    environment->setFileManager(refusing);
    EXPECT_EQ(NSFileManager::defaultManager(), refusing);
    std::shared_ptr<NSError> error;
    EXPECT_FALSE(NSFileManager::defaultManager()->moveItemAtURL(nullptr, nullptr, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "refused on purpose");

    environment->setFileManager(nullptr);
    EXPECT_EQ(NSFileManager::defaultManager(), real);
    environment->setFileManager(refusing);
  }
  // The environment's end puts the previous one, and so its manager, back.
  EXPECT_EQ(NSFileManager::defaultManager(), real);
}

}  // namespace
}  // namespace platform
