// Ordered work: tasks run one after another, in the order they were posted,
// on one thread of the executor's own. The SQL service runs each open
// database on one; anything else whose steps must not overlap or reorder
// can take one too. A task that ends by an internal fault (any exception)
// ends alone, as on the runtime's pools: its message goes to standard error
// and the next task runs.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/runtime.h"

namespace nimbo::platform {

class SerialExecutor {
 public:
  // Starts the thread (named `thread_name`, at most 15 characters kept);
  // throws std::system_error when no thread can be had.
  explicit SerialExecutor(std::string thread_name = "nimbo-serial");
  // finish(), then waits for the queued tasks; from one of its own tasks it
  // lets the thread end by itself instead.
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Any thread: queues `task` after everything posted before it. After
  // finish() nothing more is taken: the task is dropped and false returned.
  bool post(Task task);
  // Any thread: takes no more tasks; those queued still run, then the thread
  // ends.
  void finish();
  // Waits until the thread has run its last task, at most until `deadline`;
  // true when it has (the thread is then joined). Only after finish().
  bool join_until(std::chrono::steady_clock::time_point deadline);
  void join();

  // The thread has run its last task (a join will not wait).
  bool finished() const;
  // The calling thread is the executor's own.
  bool running_here() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  struct Queue;  // shared with the thread, which may outlive the executor (see the destructor)
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
};

}  // namespace nimbo::platform
