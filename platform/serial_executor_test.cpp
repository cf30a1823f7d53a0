/*
 * Tests of SerialExecutor and SerialPool through their public calls: order per poster, no overlap,
 * finish and join, a fault that ends only its task, an executor destroyed from its own task, and
 * the pool's thread bound. Several threads post to one executor at once, and each task checks an
 * atomic counter and running_here() to catch two tasks running together or a task on another
 * thread. Gates made from a shared future hold a task on its thread, so a bounded join can be seen
 * to give up and then succeed. The result vectors are written only by the executor's tasks, so
 * they need no lock once join() has returned.
 */
#include "platform/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nimbo::platform {
namespace {

using namespace std::chrono_literals;

// Order is checked per poster only. Tasks of different posters may interleave freely, but each
// poster's values must come out 0, 1, 2 and so on, because post() from one thread queues after
// that thread's earlier posts.
TEST(SerialExecutor, TasksFromManyThreadsRunOneAtATimeInPostOrder) {
  SerialExecutor executor("test-serial");
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::vector<int>> seen(kThreads);  // touched by the executor's thread only
  // Counts the tasks running now; entering with any value other than 0 means two tasks overlapped.
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> elsewhere{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        executor.post([&, t, i] {
          // fetch_add returns the old count, so a nonzero result shows another task was still
          // inside.
          if (inside.fetch_add(1) != 0) overlapped = true;
          if (!executor.running_here()) elsewhere = true;
          seen[t].push_back(i);
          inside.fetch_sub(1);
        });
      }
    });
  }
  // Every post ends before finish(), so none is refused and 4 × 500 = 2000 tasks run.
  for (auto& p : posters) p.join();
  executor.finish();
  executor.join();
  EXPECT_FALSE(overlapped.load());
  EXPECT_FALSE(elsewhere.load());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  // Outside any task, and after join, running_here() is false on the test thread.
  EXPECT_FALSE(executor.running_here());
}

TEST(SerialExecutor, FinishRunsWhatWasQueuedAndRefusesTheRest) {
  SerialExecutor executor;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<int> ran{0};
  // This task blocks the executor's only thread until release, so the ten increments stay queued
  // and finish() comes while work is still pending.
  ASSERT_TRUE(executor.post([gate] { gate.wait(); }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(executor.post([&] { ++ran; }));
  executor.finish();
  // Refused after finish(): the +100 never runs, which the final count of 10 confirms.
  EXPECT_FALSE(executor.post([&] { ran += 100; }));
  EXPECT_FALSE(executor.finished());
  // While the first task holds the thread, a bounded wait gives up.
  EXPECT_FALSE(executor.join_until(std::chrono::steady_clock::now() + 50ms));
  release.set_value();
  // Once released, the gate task and the ten increments run, and the bounded join succeeds.
  EXPECT_TRUE(executor.join_until(std::chrono::steady_clock::now() + 10s));
  EXPECT_TRUE(executor.finished());
  EXPECT_EQ(ran.load(), 10);
}

TEST(SerialExecutor, AFaultEndsOnlyItsTask) {
  SerialExecutor executor;
  std::promise<int> after;
  ::testing::internal::CaptureStderr();
  // The exception's message should reach standard error, which is captured from the line above.
  executor.post([] { throw std::runtime_error("broken step"); });
  executor.post([&] { after.set_value(7); });
  // The next task still runs after the fault; get() blocks until it sets 7.
  EXPECT_EQ(after.get_future().get(), 7);
  executor.finish();
  executor.join();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("broken step"), std::string::npos);
}

TEST(SerialExecutor, ATaskMayDropItsOwnExecutor) {
  auto executor = std::make_shared<SerialExecutor>();
  std::promise<void> dropped;
  std::weak_ptr<SerialExecutor> watch = executor;
  executor->post([&dropped, owned = executor]() mutable {
    owned.reset();  // the last owner: the executor ends inside its own task
    dropped.set_value();
  });
  executor.reset();
  dropped.get_future().get();
  // Polls for up to 200 × 5 ms = 1 s for the weak pointer to expire.
  for (int i = 0; i < 200 && !watch.expired(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(watch.expired());
}

TEST(SerialExecutor, DestructionWaitsForQueuedTasks) {
  std::atomic<int> ran{0};
  {
    SerialExecutor executor;
    // There is no finish() or join(): the destructor alone must run all 100 tasks before it
    // returns.
    for (int i = 0; i < 100; ++i) executor.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

// ---- Executors on a shared pool --------------------------------------------------

TEST(SerialPool, ManyExecutorsKeepTheirOrderOnAFewThreads) {
  // Three threads serve twenty executors, so each executor's order must hold even though its tasks
  // may run on any of the three.
  SerialPool pool(3, "test-pool");
  constexpr int kExecutors = 20;
  constexpr int kPosters = 4;
  constexpr int kPerPoster = 100;
  std::vector<std::unique_ptr<SerialExecutor>> executors;
  for (int e = 0; e < kExecutors; ++e) executors.push_back(std::make_unique<SerialExecutor>(pool));
  // seen[e][p]: what executor e ran of poster p, touched by e's tasks only.
  std::vector<std::vector<std::vector<int>>> seen(kExecutors, std::vector<std::vector<int>>(kPosters));
  std::vector<std::atomic<int>> inside(kExecutors);
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kPerPoster; ++i) {
        for (int e = 0; e < kExecutors; ++e) {
          executors[e]->post([&, e, p, i] {
            if (inside[e].fetch_add(1) != 0) overlapped = true;
            // running_here() must be true on whichever pool thread runs the task.
            if (!executors[e]->running_here()) overlapped = true;
            seen[e][p].push_back(i);
            inside[e].fetch_sub(1);
          });
        }
      }
    });
  }
  for (auto& p : posters) p.join();
  for (auto& e : executors) {
    e->finish();
    e->join();
  }
  EXPECT_FALSE(overlapped.load());
  for (int e = 0; e < kExecutors; ++e) {
    for (int p = 0; p < kPosters; ++p) {
      ASSERT_EQ(seen[e][p].size(), static_cast<size_t>(kPerPoster));
      for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(seen[e][p][i], i) << "executor " << e << ", poster " << p;
    }
  }
  // thread_count() never goes past max_threads, and at least one thread was started because work
  // arrived.
  EXPECT_LE(pool.thread_count(), 3u);
  EXPECT_GE(pool.thread_count(), 1u);
}

TEST(SerialPool, AWaitingExecutorHoldsOneThreadAndTheOthersGoOn) {
  SerialPool pool(2, "test-pool");
  SerialExecutor waiting(pool);
  SerialExecutor other(pool);
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::atomic<int> ran{0};
  // The gate task holds one of the two threads, and waiting's second task must stay queued behind
  // it.
  ASSERT_TRUE(waiting.post([gate] { gate.wait(); }));
  ASSERT_TRUE(waiting.post([&] { ran += 100; }));
  std::promise<void> others_done;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(other.post([&] { ++ran; }));
  ASSERT_TRUE(other.post([&] { others_done.set_value(); }));
  // other's eleven tasks finish on the second thread while waiting is blocked, so ran is 10,
  // without the +100.
  others_done.get_future().get();  // while the first executor still waits
  EXPECT_EQ(ran.load(), 10);

  // Finishing: what was queued still runs, nothing more is taken.
  waiting.finish();
  EXPECT_FALSE(waiting.post([&] { ran += 1000; }));
  EXPECT_FALSE(waiting.finished());
  EXPECT_FALSE(waiting.join_until(std::chrono::steady_clock::now() + 50ms));
  release.set_value();
  EXPECT_TRUE(waiting.join_until(std::chrono::steady_clock::now() + 10s));
  EXPECT_TRUE(waiting.finished());
  // 100 from waiting's queued task plus 10 from other; the refused +1000 never ran.
  EXPECT_EQ(ran.load(), 110);
  // Both threads were started: one is held by the gate, the other runs other's work.
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(SerialPool, AnIdleExecutorFinishesAtOnceAndThePoolEndsAfterItsWork) {
  std::atomic<int> ran{0};
  {
    SerialPool pool(1, "test-pool");
    SerialExecutor idle(pool);
    idle.finish();
    EXPECT_TRUE(idle.finished());
    // Threads start only when work arrives, so an executor that is finished with no work leaves
    // none.
    EXPECT_EQ(pool.thread_count(), 0u);  // no work, no thread
    SerialExecutor busy(pool);
    for (int i = 0; i < 100; ++i) busy.post([&] { ++ran; });
  }
  // Leaving the scope destroys busy, then idle, then pool. busy's destructor waits for its 100
  // tasks.
  EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace nimbo::platform
