// The device options that both drawing programs declare through one helper, and the device
// table that --list-devices prints.

#include "platform/host/drawing/drawing_options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "platform/render/device_screens.h"

namespace platform {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(DrawingOptionsTest, EachOptionTakesItsAcceptedValuesAndNamesThemOtherwise) {
  const struct {
    std::vector<std::string> args;
    const char* refusal = nullptr;  // null: accepted
  } kCases[] = {
      {.args = {"--appearance", "dark", "--contrast", "high", "--device", "iphone-15"}},
      {.args = {"--device", "iPhone 15"}},
      {.args = {"--device", "all", "--appearance", "all"}},
      {.args = {"--device", "iphone-15,iphone-se-3", "--appearance", "light,dark"}},
      {.args = {"--appearance", "Dark"},
       .refusal = "\"Dark\" is not one of the accepted values: all, light, dark"},
      {.args = {"--contrast", "more"},
       .refusal = "\"more\" is not one of the accepted values: normal, high"},
      {.args = {"--device", "iphone-se-3rd-generation"},
       .refusal = "\"iphone-se-3rd-generation\" is not one of the accepted values: all, "
                  "iphone-se-3, iphone-15"},
  };
  for (const auto& test : kCases) {
    // The value of the first option names the case, so a case needs at least two arguments.
    SCOPED_TRACE(test.args[1]);
    // A new parser and new options for each case: CLI11 refuses to add the same option name twice,
    // and values from one parse must not reach the next.
    CLI::App app;
    DrawingOptions options;
    (void)addDrawingOptions(app, options, "Draw on this iPhone", "--output-dir");
    std::vector<std::string> args = test.args;
    std::reverse(args.begin(), args.end());  // CLI11 takes a vector in reverse
    if (test.refusal == nullptr) {
      EXPECT_NO_THROW(app.parse(args));
      continue;
    }
    // Only a ValidationError counts as the expected refusal. A parse that returns is recorded as a
    // failure, and another kind of exception leaves the test body and fails it.
    try {
      app.parse(args);
      ADD_FAILURE() << "accepted";
    } catch (const CLI::ValidationError& error) {
      EXPECT_THAT(error.what(), HasSubstr(test.refusal));
    }
  }
  CLI::App app;
  DrawingOptions options;
  (void)addDrawingOptions(app, options, "Draw on this iPhone", "--output-dir");
  // Already back to front, so the parser reads --appearance dark --contrast high.
  std::vector<std::string> args = {"high", "--contrast", "dark", "--appearance"};
  app.parse(args);
  EXPECT_EQ(options.appearance, "dark");
  EXPECT_TRUE(options.highContrast());
}

// Points and scales as a person writes them (375, 2), not in exponent form (3.75E2), and
// the same numbers as the table's.
TEST(DrawingOptionsTest, TheDeviceTableWritesItsNumbersPlainly) {
  const std::string table = deviceTableJSON();
  // The pattern wants a digit before the e, so a slug such as iphone-se-3 does not match while
  // 3.75E2 does.
  EXPECT_THAT(table, Not(ContainsRegex("[0-9][eE][-+0-9]")));
  EXPECT_THAT(table, HasSubstr("\"width\":375,\"height\":667,\"scale\":2,"));
  const boost::json::array parsed = boost::json::parse(table).as_array();
  // The loop below uses one index for both lists, so a difference in length has to stop the test
  // here.
  ASSERT_EQ(parsed.size(), UIDeviceScreens().size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const UIDeviceScreen& device = UIDeviceScreens()[i];
    const boost::json::object& row = parsed[i].as_object();
    SCOPED_TRACE(device.slug);
    EXPECT_EQ(row.at("slug").as_string(), device.slug);
    // A number written plainly, such as 375, parses as an integer. Boost.JSON's to_number converts
    // it, where as_double would throw.
    EXPECT_EQ(row.at("width").to_number<double>(), device.size.width);
    EXPECT_EQ(row.at("scale").to_number<double>(), device.scale);
    EXPECT_EQ(row.at("safeArea").at("top").to_number<double>(), device.safeArea.top);
    EXPECT_EQ(row.at("contentExtensionWidth").to_number<double>(),
              UIContentExtensionWidth(device));
  }
}

}  // namespace
}  // namespace platform
