// The asynchronous runtime: a pool of worker threads as wide as the machine
// for command tasks, and a pool of at most 512 threads for blocking work.
// A task that ends by an internal fault (any exception) ends alone: its
// message goes to standard error and the pool goes on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nimbo::platform {

using Task = std::function<void()>;

// Runs `task`, turning an escaping exception into one message on standard
// error that names `where`. Returns false when the task faulted.
bool run_task_guarded(const Task& task, const char* where) noexcept;

class Runtime {
 public:
  static constexpr std::size_t kMaxBlockingThreads = 512;

  explicit Runtime(std::size_t workers = default_worker_count(),
                   std::size_t max_blocking = kMaxBlockingThreads);
  ~Runtime();  // stops both pools and joins their threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  static std::size_t default_worker_count();

  // Starts a detached task on a worker thread.
  void spawn(Task task);
  // Starts a task that may block for long (a file, a name look-up) on the
  // blocking pool; a new thread is started while fewer than the maximum exist
  // and none is idle.
  void spawn_blocking(Task task);

  std::size_t worker_count() const { return workers_.size(); }
  std::size_t blocking_thread_count() const;
  std::size_t max_blocking_threads() const { return max_blocking_; }

 private:
  void worker_loop();
  void blocking_loop();

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable blocking_ready_;
  std::deque<Task> tasks_;
  std::deque<Task> blocking_tasks_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> blocking_threads_;
  std::size_t idle_blocking_ = 0;
  std::size_t max_blocking_;
  bool stopping_ = false;
};

}  // namespace nimbo::platform
