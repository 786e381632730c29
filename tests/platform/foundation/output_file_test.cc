// An output file written through the operating system: what each of its steps says when
// the disk refuses it.

#include "platform/foundation/output_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/process_context.h"
#include "platform/testing/failing_operating_system.h"
#include "platform/testing/temp_dir.h"

namespace platform {
namespace {

using Operation = testing::FailingOperatingSystem::Operation;

TEST(OutputFileTest, EachStepTheDiskRefusesIsReportedAndLeavesTheFileAsItWas) {
  const struct {
    const char* label;
    const char* file;  // in the test's folder; "/dev/null" is written in place
    Operation failing;
    int errorNumber;
    int written;  // writeOutputFile's answer
  } kCases[] = {
      {"a device that cannot be opened", "/dev/null", Operation::kOpen, EACCES, EACCES},
      {"a device that takes no write", "/dev/null", Operation::kWrite, ENOSPC, ENOSPC},
      {"a file whose replacement fails", "out.json", Operation::kReplace, EIO, EIO},
      // A name that cannot be looked at is replaced, which the disk then judges.
      {"a file that cannot be looked at", "out.json", Operation::kFileCheck, EACCES, 0},
      {"a folder that cannot be looked at", "folder", Operation::kFileCheck, EACCES, EISDIR},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const std::filesystem::path before = dir.writeFile("out.json", "before");
    const std::string name = test.file;
    const std::filesystem::path file =
        name.starts_with("/") ? std::filesystem::path(name) : dir.path() / name;
    auto* failing = new testing::FailingOperatingSystem(test.errorNumber, 1, test.failing);
    const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(failing)};
    EXPECT_EQ(writeOutputFile(file, "after"), test.written);
    EXPECT_EQ(testing::readFile(before), test.written == 0 && file == before ? "after" : "before");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder"));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 2u) << "nothing is left beside the file";
  }
}

}  // namespace
}  // namespace platform
