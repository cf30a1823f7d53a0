#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "base/fault.h"
#include "platform/invocation.h"

namespace nimbo::platform {
namespace {

TEST(Runtime, WorkerPoolIsAsWideAsTheMachine) {
  Runtime rt;
  EXPECT_EQ(rt.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(rt.max_blocking_threads(), 512u);
}

TEST(Runtime, AFaultEndsOnlyItsTaskAndAnswersItsCaller) {
  Runtime rt(2);
  std::promise<Result<Json>> answer;
  Responder responder("check_for_update", [&](Result<Json> r) { answer.set_value(std::move(r)); });
  ::testing::internal::CaptureStderr();
  rt.spawn([r = std::make_shared<Responder>(std::move(responder))] {
    throw InternalFault("unexpected state", "updates/check.cpp:10:5");
  });
  const Result<Json> got = answer.get_future().get();
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Command check_for_update ended without an answer");

  std::promise<int> later;
  rt.spawn([&] { later.set_value(42); });
  EXPECT_EQ(later.get_future().get(), 42);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("internal fault in a task on a runtime worker at updates/check.cpp:10:5: unexpected state"),
            std::string::npos)
      << err;
}

TEST(Runtime, BlockingPoolGrowsOnlyToItsMaximum) {
  constexpr int kTasks = 12;
  Runtime rt(1, 4);
  std::mutex m;
  std::condition_variable cv;
  int running = 0, peak = 0, done = 0;
  bool release = false;
  for (int i = 0; i < kTasks; ++i) {
    rt.spawn_blocking([&] {
      std::unique_lock lock(m);
      peak = std::max(peak, ++running);
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      --running;
      ++done;
      cv.notify_all();
    });
  }
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return running == 4; });
    release = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done == kTasks; });
  }
  EXPECT_EQ(peak, 4);
  EXPECT_EQ(rt.blocking_thread_count(), 4u);
}

TEST(Responder, AnswersOnceAndOnlyOnce) {
  std::vector<std::string> answers;
  {
    Responder r("x", [&](Result<Json> a) { answers.push_back(a.ok() ? a.value().dump() : a.error()); });
    r.resolve(1);
    r.reject("late");
    EXPECT_FALSE(r.pending());
  }
  {
    Responder a("y", [&](Result<Json> v) { answers.push_back(v.ok() ? v.value().dump() : v.error()); });
    Responder b = std::move(a);
    EXPECT_FALSE(a.pending());
    EXPECT_TRUE(b.pending());
  }
  {
    // A long key is named by its start only.
    Responder r(std::string(5000, 'z'), [&](Result<Json> a) { answers.push_back(a.error()); });
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"1", "Command y ended without an answer",
                                               "Command " + std::string(200, 'z') + "\u2026 ended without an answer"}));
}

}  // namespace
}  // namespace nimbo::platform
