// The extensions' own object files, read with binutils: nothing of an extension may run
// before NSExtensionMain, so none of them may carry a static initialiser (a
// `_GLOBAL__sub_I_` function, or an entry in a section that the loader runs at start-up;
// the sanitizer builds' registration of globals, at a reserved priority, is theirs).
// A header that defines a namespace-scope object with a dynamic initialiser (some of
// Boost's do) gives every object file that includes it one, in every build type.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::runProgram;
using platform::testing::TempDir;

std::vector<fs::path> pathsOf(std::string_view list) {
  std::vector<fs::path> paths;
  std::stringstream stream{std::string(list)};
  std::string path;
  while (std::getline(stream, path, '|')) {
    if (!path.empty()) paths.emplace_back(path);
  }
  return paths;
}

// What keeps `object` from being free of start-up code: its static initialiser functions
// (by nm) and its start-up sections (by readelf), one per line; empty when there is none.
std::string startUpCodeOf(const fs::path& object, const fs::path& dir) {
  std::string found;
  const auto symbols = runProgram("nm", {"--defined-only", object.string()}, dir);
  EXPECT_EQ(symbols.status, 0) << symbols.err;
  std::stringstream lines(symbols.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("_GLOBAL__sub_I_") != std::string::npos) found += "symbol " + line + "\n";
  }
  const auto sections = runProgram("readelf", {"--section-headers", "--wide", object.string()}, dir);
  EXPECT_EQ(sections.status, 0) << sections.err;
  std::stringstream rows(sections.out);
  for (std::string row; std::getline(rows, row);) {
    for (const std::string_view name : {".init_array", ".preinit_array", ".ctors"}) {
      const std::size_t at = row.find(name);
      if (at == std::string::npos) continue;
      // ".init_array.00099": a priority the language keeps for the implementation (0 to
      // 100), the sanitizers' own registration of the object's globals, not its code.
      const std::string rest = row.substr(at + name.size());
      if (rest.size() > 6 && rest[0] == '.' && std::stoi(rest.substr(1, 5)) <= 100) continue;
      found += "section " + std::string(name) + "\n";
    }
  }
  return found;
}

TEST(ExtensionObjectsTest, NoneCarriesAStaticInitialiser) {
  TempDir dir;
  const std::vector<fs::path> objects = pathsOf(NE_EXTENSION_OBJECTS);
  // service/: 2, content/: 2, and each bundle's class table.
  ASSERT_GE(objects.size(), 6U) << NE_EXTENSION_OBJECTS;
  int classTables = 0;
  for (const fs::path& object : objects) {
    SCOPED_TRACE(object.string());
    ASSERT_TRUE(fs::is_regular_file(object));
    if (object.filename().string().starts_with("principal_classes.cc")) ++classTables;
    EXPECT_EQ(startUpCodeOf(object, dir.path()), "");
  }
  EXPECT_EQ(classTables, 2);
}

// The same reading finds the initialisers that GoogleTest's test registrations give this
// test's own object file, so an empty answer above is the tools' answer, not a misreading.
TEST(ExtensionObjectsTest, TheCheckFindsAStaticInitialiserWhereThereIsOne) {
  TempDir dir;
  const std::vector<fs::path> objects = pathsOf(NE_TEST_OBJECTS);
  ASSERT_EQ(objects.size(), 1U) << NE_TEST_OBJECTS;
  EXPECT_THAT(startUpCodeOf(objects.front(), dir.path()),
              ::testing::AllOf(::testing::HasSubstr("symbol "),
                               ::testing::HasSubstr("section .init_array")));
}

}  // namespace
