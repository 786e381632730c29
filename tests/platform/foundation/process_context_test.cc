/*
 * Checks that a ScopedProcessContext swaps in a complete set of process-wide services and puts the
 * previous set back when it ends. Code under test reaches the bundle, file manager, session
 * settings, log sink and clock through static or free functions, which read whichever context is
 * current. Scopes therefore have to nest, and anything fetched inside one is compared with what
 * the enclosing one gives afterwards.
 */
#include "platform/foundation/process_context.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/ns_bundle.h"
#include "platform/foundation/ns_file_manager.h"
#include "platform/foundation/ns_url_session.h"
#include "platform/foundation/ns_url_session_host.h"
#include "platform/testing/scripted_clock.h"

namespace platform {
namespace {

TEST(ProcessContextTest, AScopeInstallsAWholeContextAndPutsThePreviousOneBack) {
  ProcessContext& outer = ProcessContext::current();
  // Kept from before the scopes, so that the last check can tell the same manager from an equal
  // new one.
  const auto outerManager = NSFileManager::defaultManager();
  {
    ScopedProcessContext first;
    EXPECT_EQ(&ProcessContext::current(), &*first);
    first->setMainBundle(std::make_shared<NSBundle>("/first"));
    NSURLSessionConfiguration settings;
    settings.downloadDirectory = "/first/downloads";
    first->setDefaultSessionConfiguration(settings);
    {
      ScopedProcessContext second;
      EXPECT_EQ(&ProcessContext::current(), &*second);
      // A fresh context has none of what the one before it was given.
      EXPECT_EQ(NSBundle::mainBundle(), nullptr);
      EXPECT_EQ(NSURLSessionConfiguration::defaultSessionConfiguration()->downloadDirectory, "");
    }
    EXPECT_EQ(&ProcessContext::current(), &*first);
    ASSERT_NE(NSBundle::mainBundle(), nullptr);
    EXPECT_EQ(NSBundle::mainBundle()->bundlePath(), "/first");
    EXPECT_EQ(NSURLSessionConfiguration::defaultSessionConfiguration()->downloadDirectory,
              "/first/downloads");
  }
  EXPECT_EQ(&ProcessContext::current(), &outer);
  EXPECT_EQ(NSFileManager::defaultManager(), outerManager);
}

TEST(ProcessContextTest, LogLinesGoToTheSinkOfTheCurrentContext) {
  std::vector<std::string> lines;
  ScopedProcessContext context;
  context->setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  writeLogLine("one");
  writeLogLine("two");
  // Takes away the sink, which refers to the local `lines`, before the lines are compared.
  context->setLogSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

// Linux lists one entry per thread of the calling process in this folder, the calling thread
// included, so a difference between two counts is the number of threads gained.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Start-up pays for no transfer thread: what the host does before the first download (its
// record, the drain's count, a signal's discard, the final shutdown) starts none.
TEST(ProcessContextTest, TheTransfersStartNoThreadBeforeTheFirstDownload) {
  const std::size_t before = threadCount();
  {
    ScopedProcessContext context;
    NSURLSessionSetTransferObserver([](const NSURLSessionTransferRecord&) {});
    EXPECT_EQ(NSURLSessionActiveTransferCount(), 0u);
    NSURLSessionDiscardFilesNow();
    EXPECT_EQ(threadCount(), before);
    NSURLSessionShutdownAll();
  }
  EXPECT_EQ(threadCount(), before);
}

TEST(ProcessContextTest, AScriptedClockMovesOnlyWhenItIsWaitedOnOrAdvanced) {
  // The context takes ownership of the clock. The raw pointer is kept for advance() and stays
  // usable as long as `context` lives.
  auto* scripted = new testing::ScriptedClock();
  const ScopedProcessContext context{std::unique_ptr<OperatingSystem>(scripted)};
  OperatingSystem& current = os();
  EXPECT_EQ(&current, scripted);
  const auto start = current.now();
  EXPECT_EQ(current.now(), start);

  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  // The condition cannot come true, so the wait ends by its deadline: the scripted clock jumps the
  // five seconds and the answer is false.
  EXPECT_FALSE(
      current.waitUntil(never, lock, start + std::chrono::seconds(5), [] { return false; }));
  EXPECT_EQ(current.now(), start + std::chrono::seconds(5));
  EXPECT_TRUE(current.waitUntil(never, lock, start + std::chrono::hours(5), [] { return true; }));
  EXPECT_EQ(current.now(), start + std::chrono::seconds(5));  // a met wait leaves it
  lock.unlock();

  // A sleeper on another thread wakes once the clock has been moved past its deadline.
  current.sleepUntil(start);  // the past: returns at once
  bool woke = false;
  std::thread sleeper([&] {
    current.sleepUntil(start + std::chrono::seconds(6));
    woke = true;
  });
  // The clock stands at start + 5 s, so two steps of 500 ms bring it to start + 6 s, exactly the
  // sleeper's deadline.
  scripted->advance(std::chrono::milliseconds(500));
  scripted->advance(std::chrono::milliseconds(500));
  // The join also makes the sleeper's write to the plain bool `woke` visible here.
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(current.now(), start + std::chrono::seconds(6));
}

}  // namespace
}  // namespace platform
