#include "platform/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/child_process.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

fs::path temporaryRoot() {
  const char* root = std::getenv("TMPDIR");
  return root != nullptr && *root != '\0' ? fs::path(root) : fs::path("/tmp");
}

TEST(TempDirTest, AFolderIsInTheTemporaryDirectoryAndGoesWithItsObject) {
  fs::path path;
  {
    TempDir dir;
    path = dir.path();
    EXPECT_EQ(path.parent_path(), temporaryRoot());
    dir.writeFile("a/b.txt", "text");
    EXPECT_EQ(readFile(path / "a/b.txt"), "text");
  }
  EXPECT_FALSE(fs::exists(path));
}

// A death-test child ends without running destructors: the folder it makes lies in a place
// of the test process's, not in the temporary directory itself.
TEST(TempDirDeathTest, AChildsFolderIsInItsTestProcesssPlace) {
  // Worked out again in a child of the "threadsafe" style, which runs the test from its
  // start: the child's place is the one of its parent, the test process.
  const fs::path place = temporaryRoot() / ("ne-test-children-" + std::to_string(::getpid()));
  EXPECT_EXIT(
      {
        TempDir dir;
        const fs::path parentsPlace =
            temporaryRoot() / ("ne-test-children-" + std::to_string(::getppid()));
        if (dir.path().parent_path() == place || dir.path().parent_path() == parentsPlace) {
          std::abort();
        }
        std::_Exit(1);
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_THAT(filesIn(place), SizeIs(1));
}

// The whole of a test process, in both styles of death test: what its children made is gone
// once it has ended.
TEST(TempDirTest, NothingOfADeathTestOutlivesItsProcess) {
  TempDir output;
  for (const char* style : {"threadsafe", "fast"}) {
    SCOPED_TRACE(style);
    TempDir temporary;
    const ProcessRun run = runProgram(
        "/proc/self/exe",
        {"--gtest_filter=TempDirDeathTest.*", std::string("--gtest_death_test_style=") + style},
        output.path(), std::nullopt, {"TMPDIR=" + temporary.path().string()});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(filesIn(temporary.path()), IsEmpty());
  }
}

}  // namespace
}  // namespace platform::testing
