// File: tests/e2e/review_environment.h
//
// What every end-to-end test of scripts/preview gives the review's environment beside the
// build: a cache of the test's own. The review's default cache is the user's cache folder,
// shared by every review the user runs; a test's review starts from an empty one in its
// temporary folder, removed with it, so that no test sees another's entries or leaves any.
//
// Thread contract: plain functions of their arguments.

#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// XDG_CACHE_HOME=... for a review run by a test whose temporary folder is `dir`.
inline std::string cacheHome(const std::filesystem::path& dir) {
  return "XDG_CACHE_HOME=" + (dir / "review-cache").string();
}

}  // namespace e2e
