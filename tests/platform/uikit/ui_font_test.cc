#include "platform/uikit/ui_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/uikit/ui_resources.h"

namespace platform {
namespace {

class UIFontTest : public ::testing::Test {
 protected:
  ScopedProcessContext environment_;
};

TEST_F(UIFontTest, FontWithNameFindsOnlyTheDevicesFaces) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    double size;
    bool found;
  } kCases[] = {
      {"AppleSDGothicNeo-Regular", 16.0, true},
      {"AppleSDGothicNeo-Medium", 22.0, true},
      {"AppleSDGothicNeo-Bold", 12.5, true},
      {"HelveticaNeue-Light", 9.0, true},
      {"Avenir-Heavy", 30.0, true},
      {"Georgia-BoldItalic", 14.0, true},
      {"applesdgothicneo-regular", 16.0, false},   // Names are case-sensitive.
      {"AppleSDGothicNeo-Regular ", 16.0, false},  // And exact.
      {"AppleSDGothicNeo", 16.0, false},           // A family is not a face.
      {"", 16.0, false},
      {".SFUI-Regular", 16.0, false},  // The system font is not reachable by name.
      {"Comic Sans MS", 16.0, false},
      {"AppleSDGothicNeo-Regular", 0.0, false},
      {"AppleSDGothicNeo-Regular", -16.0, false},
      {"AppleSDGothicNeo-Regular", kNaN, false},
      {"AppleSDGothicNeo-Regular", kInfinity, false},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(std::string(test.name) + " at " + std::to_string(test.size));
    const auto font = UIFont::fontWithName(test.name, test.size);
    ASSERT_EQ(font != nullptr, test.found);
    if (font == nullptr) continue;
    EXPECT_EQ(font->fontName(), test.name);
    EXPECT_EQ(font->pointSize(), test.size);
    EXPECT_FALSE(font->isSystemFont());
  }
}

TEST_F(UIFontTest, SystemFontIsAlwaysThere) {
  const struct {
    double size;
    double pointSize;
  } kCases[] = {{17.0, 17.0}, {22.0, 22.0}, {0.0, kUIFontDefaultSize}, {-1.0, kUIFontDefaultSize}};
  setUnavailableFaces(ProcessContext::current(),
                      {std::string(kUIFontSystemFontName)});  // Cannot be taken away.
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.size);
    const auto font = UIFont::systemFontOfSize(test.size);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->fontName(), kUIFontSystemFontName);
    EXPECT_EQ(font->pointSize(), test.pointSize);
    EXPECT_TRUE(font->isSystemFont());
  }
}

TEST_F(UIFontTest, FaceListIsSortedUniqueAndHoldsEveryAppleSDGothicNeoWeight) {
  const auto faces = UIFontIOS16FaceNames();
  EXPECT_TRUE(std::ranges::is_sorted(faces));
  EXPECT_EQ(std::ranges::adjacent_find(faces), faces.end());
  EXPECT_GT(faces.size(), 200u);
  for (const char* weight :
       {"Thin", "UltraLight", "Light", "Regular", "Medium", "SemiBold", "Bold"}) {
    SCOPED_TRACE(weight);
    EXPECT_TRUE(std::ranges::binary_search(faces, "AppleSDGothicNeo-" + std::string(weight)));
  }
  for (const std::string_view face : faces) {
    SCOPED_TRACE(face);
    EXPECT_TRUE(UIFontIsFaceAvailable(face));
    EXPECT_FALSE(face.empty());
    EXPECT_EQ(face.find(' '), std::string_view::npos);
  }
}

TEST_F(UIFontTest, HostSettingTakesFacesAwayUntilReplaced) {
  setUnavailableFaces(ProcessContext::current(), {"AppleSDGothicNeo-Regular", "NotAFace"});
  EXPECT_EQ(UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0), nullptr);
  EXPECT_NE(UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0), nullptr);
  EXPECT_FALSE(UIFontIsFaceAvailable("NotAFace"));

  setUnavailableFaces(ProcessContext::current(),
                      {"AppleSDGothicNeo-Medium"});  // Replaces the earlier list.
  EXPECT_NE(UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0), nullptr);
  EXPECT_EQ(UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0), nullptr);

  setUnavailableFaces(ProcessContext::current(), {});
  EXPECT_NE(UIFont::fontWithName("AppleSDGothicNeo-Medium", 22.0), nullptr);
}

TEST_F(UIFontTest, EqualityIsByNameSizeAndKind) {
  const auto regular16 = UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0);
  EXPECT_TRUE(regular16->isEqual(*UIFont::fontWithName("AppleSDGothicNeo-Regular", 16.0)));
  EXPECT_FALSE(regular16->isEqual(*UIFont::fontWithName("AppleSDGothicNeo-Regular", 17.0)));
  EXPECT_FALSE(regular16->isEqual(*UIFont::fontWithName("AppleSDGothicNeo-Medium", 16.0)));
  EXPECT_TRUE(UIFont::systemFontOfSize(17.0)->isEqual(*UIFont::systemFontOfSize(17.0)));
  EXPECT_FALSE(UIFont::systemFontOfSize(16.0)->isEqual(*regular16));
}

TEST_F(UIFontTest, LookupsMayRunWhileTheHostChangesTheSetting) {
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int i = 0; i < 2000; ++i) {
      setUnavailableFaces(ProcessContext::current(), i % 2 == 0 ? std::vector<std::string>{"Georgia"}
                                                             : std::vector<std::string>{});
    }
    done = true;
  });
  std::size_t lookups = 0;
  while (!done || lookups == 0) {
    const auto font = UIFont::fontWithName("Georgia", 12.0);
    if (font != nullptr) {
      EXPECT_EQ(font->fontName(), "Georgia");
    }
    EXPECT_NE(UIFont::fontWithName("Helvetica", 12.0), nullptr);
    ++lookups;
  }
  host.join();
}

}  // namespace
}  // namespace platform
