// Ordered work: tasks run one after another, in the order they were posted,
// never two at once. An executor runs on a thread of its own, or on the
// threads of a SerialPool that it shares with other executors: then each
// task runs on whichever of the pool's threads is free, the executor's order
// still holds, and however many executors there are, the pool never has more
// threads than its bound. The SQL service runs each open database on one
// (its executors share a pool); anything else whose steps must not overlap
// or reorder can take one too. A task that ends by an internal fault (any
// exception) ends alone, as on the runtime's pools: its message goes to
// standard error and the next task runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/runtime.h"

namespace nimbo::platform {

class SerialExecutor;

// Threads shared by serial executors: at most `max_threads`, each started
// when work arrives and no started one is free. Executors take turns: one
// task of each executor with work, in the order they became ready. The pool
// must outlive its executors.
class SerialPool {
 public:
  SerialPool(std::size_t max_threads, std::string thread_name);
  // Runs what is queued, then ends the threads; from one of its own tasks the
  // thread running it ends by itself once that task returns.
  ~SerialPool();
  SerialPool(const SerialPool&) = delete;
  SerialPool& operator=(const SerialPool&) = delete;

  std::size_t max_threads() const;
  std::size_t thread_count() const;  // started so far

  struct Shared;  // shared with the threads

 private:
  friend class SerialExecutor;
  std::shared_ptr<Shared> shared_;
};

class SerialExecutor {
 public:
  // On a thread of its own (named `thread_name`, at most 15 characters kept),
  // started here; throws std::system_error when no thread can be had.
  explicit SerialExecutor(std::string thread_name = "nimbo-serial");
  // On the threads of `pool`.
  explicit SerialExecutor(SerialPool& pool);
  // finish(), then waits for the queued tasks; from one of its own tasks it
  // lets them end by themselves instead.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Any thread: queues `task` after everything posted before it. After
  // finish() nothing more is taken: the task is dropped and false returned.
  // Throws std::system_error (and drops the task) when the pool has no thread
  // and none can be started.
  bool post(Task task);
  // Any thread: takes no more tasks; those queued still run.
  void finish();
  // Waits until the last task has run, at most until `deadline`; true when it
  // has. Only after finish().
  bool join_until(std::chrono::steady_clock::time_point deadline);
  void join();

  // The last task has run (a join will not wait).
  bool finished() const;
  // The calling thread is running one of this executor's tasks.
  bool running_here() const;

  struct Queue;  // shared with the pool's threads

 private:
  std::unique_ptr<SerialPool> own_pool_;  // a thread of its own: a pool of one
  std::shared_ptr<SerialPool::Shared> pool_;
  std::shared_ptr<Queue> queue_;
};

}  // namespace nimbo::platform
