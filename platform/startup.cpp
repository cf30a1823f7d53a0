/*
 * Runs a body on its own named pthread with a chosen stack size and waits for it, and gives the
 * process its exits for faults during start-up. thread_main catches every exception that escapes
 * the body, prints it through report_fault and sets the faulted flag in a ThreadStart that lives
 * on the waiting caller's stack. run_thread_and_wait reads that flag only after pthread_join,
 * which orders the thread's write before the read. run_main_guarded and exit_start_up_failure end
 * the process with code 101 through std::_Exit.
 */
#include "platform/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/fault.h"
#include "platform/os_error.h"

namespace nimbo::platform {

namespace {

struct ThreadStart {
  const std::function<void()>* body;
  const char* name;
  bool faulted = false;
};

void report_fault(const char* thread, const char* message, const char* location) {
  std::fprintf(stderr, "nimbo: internal fault on thread %s at %s: %s\n", thread, location, message);
  // Flushed because std::_Exit, which may follow, does not flush stdio buffers.
  std::fflush(stderr);
}

void* thread_main(void* arg) {
  auto* start = static_cast<ThreadStart*>(arg);
  // Its result is ignored, so on Linux a name longer than 15 characters leaves the thread unnamed
  // instead of failing the start.
  pthread_setname_np(pthread_self(), start->name);
  try {
    (*start->body)();
  } catch (const InternalFault& f) {
    report_fault(start->name, f.what(), f.location().c_str());
    start->faulted = true;
  } catch (const std::exception& e) {
    report_fault(start->name, e.what(), "unknown");
    start->faulted = true;
  } catch (...) {
    report_fault(start->name, "unknown exception", "unknown");
    start->faulted = true;
  }
  return nullptr;
}

}  // namespace

Result<ThreadEnd> run_thread_and_wait(const char* name, std::size_t stack_size, const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, stack_size);
  // This can live on this frame and be handed to the thread because the function does not return
  // before the join.
  ThreadStart start{&body, name};
  pthread_t thread{};
  // A thread is created only if the stack size was accepted; a size below the system minimum makes
  // setstacksize return EINVAL.
  if (err == 0) err = pthread_create(&thread, &attr, &thread_main, &start);
  // Destroyed on both paths, since the attributes are not needed once creation has been tried.
  pthread_attr_destroy(&attr);
  if (err != 0) return make_error(os_error_text(err));
  pthread_join(thread, nullptr);
  return start.faulted ? ThreadEnd::Faulted : ThreadEnd::Finished;
}

void exit_start_up_failure(std::string_view message) {
  std::fprintf(stderr, "nimbo: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // std::_Exit skips atexit handlers and static destructors, so nothing else runs after the
  // message.
  std::_Exit(101);
}

int run_main_guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const InternalFault& f) {
    report_fault("main", f.what(), f.location().c_str());
  } catch (const std::exception& e) {
    report_fault("main", e.what(), "unknown");
  } catch (...) {
    report_fault("main", "unknown exception", "unknown");
  }
  // Reached only after one of the handlers has printed the fault.
  std::_Exit(101);
}

}  // namespace nimbo::platform
