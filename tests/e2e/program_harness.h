// File: tests/e2e/program_harness.h
//
// What every end-to-end test of the built programs shares: where the build lays them out,
// whether it runs them under a sanitizer, and the one-place edit the tests make to a copied
// bundle file. The processes themselves run through platform::testing::runProgram.
//
//   const ProcessRun run = runProgram(e2e::kServiceProgram, {"--notification", file}, dir.path());
//   dir.writeFile("Copied.appex/Info.plist", e2e::replaced(plist, "<true/>", "<false/>"));
//
// Thread contract: constants, and a plain function of its arguments.

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace e2e {

inline const std::filesystem::path kServiceBundle =
    std::filesystem::path(NE_BINARY_DIR) / "AttachmentServiceExtension.appex";
inline const std::filesystem::path kServiceProgram = kServiceBundle / "AttachmentServiceExtension";
inline const std::filesystem::path kContentBundle =
    std::filesystem::path(NE_BINARY_DIR) / "ExpandedViewExtension.appex";
inline const std::filesystem::path kContentProgram = kContentBundle / "ExpandedViewExtension";
inline const std::filesystem::path kBannerTool = std::filesystem::path(NE_BINARY_DIR) / "NotificationBanner";
inline const std::filesystem::path kExamples = std::filesystem::path(NE_SOURCE_DIR) / "examples";

// Whether the programs were built with AddressSanitizer or ThreadSanitizer, which slow them
// and take memory of their own: memory figures are not the programs' there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// `text` with its first `from` replaced by `to`; a failure of the test when it has none, so
// that a fixture that no longer matches the bundle it edits says so.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace e2e
