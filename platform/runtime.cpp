#include "platform/runtime.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <string>

#include "base/fault.h"

namespace nimbo::platform {

bool run_task_guarded(const Task& task, const char* where) noexcept {
  try {
    task();
    return true;
  } catch (const InternalFault& fault) {
    std::fprintf(stderr, "nimbo: internal fault in a task on %s at %s: %s\n", where, fault.location().c_str(),
                 fault.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nimbo: internal fault in a task on %s: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "nimbo: internal fault in a task on %s: unknown exception\n", where);
  }
  std::fflush(stderr);
  return false;
}

std::size_t Runtime::default_worker_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

Runtime::Runtime(std::size_t workers, std::size_t max_blocking) : max_blocking_(max_blocking == 0 ? 1 : max_blocking) {
  if (workers == 0) workers = 1;
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "nimbo-worker");
      worker_loop();
    });
  }
}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  blocking_ready_.notify_all();
  for (auto& t : workers_) t.join();
  for (auto& t : blocking_threads_) t.join();
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
  }
  work_ready_.notify_one();
}

void Runtime::spawn_blocking(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) return;
  blocking_tasks_.push_back(std::move(task));
  if (idle_blocking_ < blocking_tasks_.size() && blocking_threads_.size() < max_blocking_) {
    blocking_threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "nimbo-blocking");
      blocking_loop();
    });
  }
  lock.unlock();
  blocking_ready_.notify_one();
}

std::size_t Runtime::blocking_thread_count() const {
  std::lock_guard lock(mutex_);
  return blocking_threads_.size();
}

void Runtime::worker_loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping, nothing left
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    run_task_guarded(task, "a runtime worker");
    // The task (and what it owns, such as an unanswered responder) ends here,
    // also after a fault.
  }
}

void Runtime::blocking_loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      ++idle_blocking_;
      blocking_ready_.wait(lock, [this] { return stopping_ || !blocking_tasks_.empty(); });
      --idle_blocking_;
      if (blocking_tasks_.empty()) return;
      task = std::move(blocking_tasks_.front());
      blocking_tasks_.pop_front();
    }
    run_task_guarded(task, "a blocking thread");
  }
}

}  // namespace nimbo::platform
