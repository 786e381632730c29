// The screen lists of --device and --appearance: what each names, and the command line's
// fault for what names nothing.

#include "platform/host/drawing/screen_list.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Reduces the devices to their slugs, in the same order, so that a failed comparison prints
// readable names.
std::vector<std::string> slugsOf(const std::vector<UIDeviceScreen>& devices) {
  std::vector<std::string> slugs;
  for (const UIDeviceScreen& device : devices) slugs.emplace_back(device.slug);
  return slugs;
}

TEST(ScreenListTest, NamesDevicesBySlugOrNameOnceEachInTheOrderGiven) {
  // The expected slugs are taken from the device table itself, so a device added there needs no
  // change here.
  std::vector<std::string> table;
  for (const UIDeviceScreen& device : UIDeviceScreens()) table.emplace_back(device.slug);
  const UIDeviceScreen& first = UIDeviceScreens().front();
  const UIDeviceScreen& last = UIDeviceScreens().back();
  // The last case names the last device by slug, then the first, then the last again by name. The
  // repeat is dropped and the earliest mention keeps its place, giving last, first. This needs a
  // table of at least two devices.
  const struct {
    std::string value;
    std::vector<std::string> slugs;
  } kCases[] = {
      {"all", table},
      {std::string(last.slug), {std::string(last.slug)}},
      {std::string(first.name), {std::string(first.slug)}},
      {std::string(last.slug) + "," + std::string(first.slug) + "," + std::string(last.name),
       {std::string(last.slug), std::string(first.slug)}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.value);
    const HostResult<std::vector<UIDeviceScreen>> devices = UIDeviceScreenList(test.value);
    ASSERT_TRUE(devices.ok()) << devices.error().line();
    EXPECT_EQ(slugsOf(*devices), test.slugs);
  }
}

TEST(ScreenListTest, WhatNamesNoScreenIsAFaultOfTheCommandLineSayingWhatIsAccepted) {
  // Builds the list as the fault prints it: "all", then each slug in table order.
  std::string devices = "all";
  for (const UIDeviceScreen& device : UIDeviceScreens()) devices += ", " + std::string(device.slug);
  // One bad item refuses the whole list, even after a good one. A trailing comma counts as an
  // empty item, and "Dark" fails because case matters.
  const struct {
    const char* label;
    bool devices;  // --device's list; else --appearance's
    std::string value;
    std::string said;
  } kCases[] = {
      {"an unknown device", true, std::string(UIDeviceScreens().front().slug) + ",iphone-1",
       "\"iphone-1\" is not one of the accepted values: " + devices +
           " (or a comma list of them, by slug or by name)"},
      {"an empty item", true, std::string(UIDeviceScreens().front().slug) + ",",
       "\"\" is not one of the accepted values: " + devices +
           " (or a comma list of them, by slug or by name)"},
      {"an unknown appearance", false, "light,Dark",
       "\"Dark\" is not one of the accepted values: all, light, dark (or a comma list of them)"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.label);
    // Both parsers read each value, but only the one the case is about is judged. Its error is
    // read only after it is known to have failed.
    const auto device = UIDeviceScreenList(test.value);
    const auto appearance = UIAppearanceList(test.value);
    ASSERT_FALSE(test.devices ? device.ok() : appearance.ok());
    const HostError& error = test.devices ? device.error() : appearance.error();
    EXPECT_EQ(error.input, HostInput::kCommandLine);
    EXPECT_EQ(error.exitStatus, kExitUsage);
    EXPECT_EQ(error.fault.text(), test.said);
  }
}

// The order given is kept, so "dark,light,dark" yields dark, light, while "all" puts light first.
TEST(ScreenListTest, AppearancesAreLightDarkOrBothOnceEach) {
  const struct {
    const char* value;
    std::vector<std::string_view> appearances;
  } kCases[] = {
      {"all", {"light", "dark"}},
      {"dark", {"dark"}},
      {"dark,light,dark", {"dark", "light"}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.value);
    const HostResult<std::vector<std::string_view>> appearances = UIAppearanceList(test.value);
    ASSERT_TRUE(appearances.ok()) << appearances.error().line();
    EXPECT_EQ(*appearances, test.appearances);
  }
}

}  // namespace
}  // namespace platform
