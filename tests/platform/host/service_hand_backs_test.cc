#include "platform/host/service/service_hand_backs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/process_context.h"
#include "platform/testing/scripted_clock.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<UNMutableNotificationContent> contentWithBody(std::string body) {
  auto content = std::make_shared<UNMutableNotificationContent>();
  content->setBody(std::move(body));
  return content;
}

TEST(ServiceHandBacksTest, RecordsEveryCallInOrderWithACopyOfTheContent) {
  auto handBacks = std::make_shared<ServiceHandBacks>();
  auto handler = handBacks->handler();
  auto first = contentWithBody("first");
  handler(first);
  // The extension changes its object after handing it back; the record keeps what it was.
  first->setBody("changed later");
  handler(nullptr);
  handler(contentWithBody("third"));

  auto recorded = handBacks->recorded();
  ASSERT_EQ(recorded.size(), 3u);
  ASSERT_NE(recorded[0], nullptr);
  EXPECT_NE(recorded[0], first);
  EXPECT_EQ(recorded[0]->body(), "first");
  EXPECT_EQ(recorded[1], nullptr);
  ASSERT_NE(recorded[2], nullptr);
  EXPECT_EQ(recorded[2]->body(), "third");
  EXPECT_EQ(handBacks->count(), 3u);
}

TEST(ServiceHandBacksTest, IsSafeToCallFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 50;
  auto handBacks = std::make_shared<ServiceHandBacks>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([handler = handBacks->handler(), t] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        handler(contentWithBody(std::to_string(t) + ":" + std::to_string(i)));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  auto recorded = handBacks->recorded();
  ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kThreads * kCallsPerThread));
  std::set<std::string> bodies;
  for (const auto& content : recorded) bodies.insert(content->body().value_or(""));
  EXPECT_EQ(bodies.size(), recorded.size());
}

TEST(ServiceHandBacksTest, WaitsForAHandBackFromAnotherThread) {
  auto handBacks = std::make_shared<ServiceHandBacks>();
  EXPECT_FALSE(handBacks->waitForHandBack(0, Clock::now()));

  std::thread late([handler = handBacks->handler()] { handler(contentWithBody("late")); });
  EXPECT_TRUE(handBacks->waitForHandBack(0, Clock::now() + std::chrono::minutes(1)));
  late.join();
  EXPECT_FALSE(handBacks->waitForHandBack(1, Clock::now()));
  EXPECT_EQ(handBacks->recorded().at(0)->body(), "late");
}

TEST(ServiceHandBacksTest, OnAScriptedClockAWaitThatIsNotMetEndsAtItsDeadlineAtOnce) {
  auto* scripted = new testing::ScriptedClock();
  const ScopedProcessContext environment{std::unique_ptr<OperatingSystem>(scripted)};
  auto handBacks = std::make_shared<ServiceHandBacks>();
  const auto realStart = Clock::now();
  const auto start = scripted->now();
  EXPECT_FALSE(handBacks->waitForHandBack(0, start + std::chrono::hours(1)));
  EXPECT_EQ(scripted->now(), start + std::chrono::hours(1));
  // A deadline already passed leaves the clock where it is.
  EXPECT_FALSE(handBacks->waitForHandBackOrInterruption(0, start));
  EXPECT_EQ(scripted->now(), start + std::chrono::hours(1));
  // A wait that is met does not move it either.
  handBacks->handler()(contentWithBody("now"));
  EXPECT_TRUE(handBacks->waitForHandBack(0, scripted->now() + std::chrono::hours(1)));
  EXPECT_EQ(scripted->now(), start + std::chrono::hours(1));
  EXPECT_LT(Clock::now() - realStart, std::chrono::minutes(1));
}

TEST(ServiceHandBacksTest, TheHandlerKeepsTheRecorderAlive) {
  auto handBacks = std::make_shared<ServiceHandBacks>();
  std::weak_ptr<ServiceHandBacks> weak = handBacks;
  auto handler = handBacks->handler();
  handBacks.reset();
  ASSERT_FALSE(weak.expired());
  handler(contentWithBody("kept"));
  EXPECT_EQ(weak.lock()->count(), 1u);
  handler = nullptr;
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace platform
