/*
 * Tests the start-up helpers: that the thread gets the requested name and stack size, that a fault
 * escaping the body is printed and reported as Faulted, that a stack size that cannot be used
 * becomes an error, and that a fault on the main thread ends the process with code 101.
 */
#include "platform/startup.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include "base/fault.h"

namespace nimbo::platform {
namespace {

TEST(StartUpThread, HasItsNameAndAnEightMebibyteStack) {
  std::size_t stack = 0;
  char name[16] = {};
  const Result<ThreadEnd> end = run_thread_and_wait("app-context", kContextThreadStack, [&] {
    pthread_attr_t attr;
    // Reads the running thread's own attributes, so the size checked is the one actually in effect
    // rather than the one requested.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
  });
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), ThreadEnd::Finished);
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_STREQ(name, "app-context");
}

TEST(StartUpThread, ReportsAFaultWithItsMessageAndLocation) {
  ::testing::internal::CaptureStderr();
  const Result<ThreadEnd> end =
      run_thread_and_wait("app-context", kContextThreadStack, [] { throw InternalFault("bad", "src\\lib:295:14"); });
  // The message and location are printed exactly as thrown, backslash included.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "nimbo: internal fault on thread app-context at src\\lib:295:14: bad\n");
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), ThreadEnd::Faulted);
}

TEST(StartUpThread, AThreadThatCannotStartIsAnError) {
  // Less than the smallest stack a thread may have.
  const Result<ThreadEnd> end = run_thread_and_wait("app-context", 1, [] {});
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error(), "Invalid argument (os error 22)");
}

TEST(StartUpDeath, AFaultOnTheMainThreadDuringStartUpExits101) {
  // The threadsafe style re-runs the test binary for the death test instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_main_guarded([]() -> int { throw InternalFault("state for type 'PendingUpdate' is already being managed", "shell/start_app.cpp:1"); }),
              ::testing::ExitedWithCode(101),
              "internal fault on thread main at shell/start_app.cpp:1: state for type 'PendingUpdate' is already being managed");
}

}  // namespace
}  // namespace nimbo::platform
