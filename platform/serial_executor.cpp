#include "platform/serial_executor.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace nimbo::platform {

struct SerialExecutor::Queue {
  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  std::condition_variable ended;
  std::deque<Task> tasks;
  bool finishing = false;
  bool finished = false;

  void run(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return finishing || !tasks.empty(); });
        if (tasks.empty()) break;  // finishing, nothing left
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      run_task_guarded(task, "a serial executor");
      // The task and what it owns end here, before the next one starts.
    }
    std::lock_guard lock(mutex);
    finished = true;
    ended.notify_all();
  }
};

SerialExecutor::SerialExecutor(std::string thread_name) : queue_(std::make_shared<Queue>()) {
  thread_ = std::thread([queue = queue_, name = std::move(thread_name)] { queue->run(name); });
}

SerialExecutor::~SerialExecutor() {
  finish();
  if (running_here()) {
    // Dropped by one of its own tasks: the thread keeps the queue alive and
    // ends right after that task.
    thread_.detach();
  } else {
    join();
  }
}

bool SerialExecutor::post(Task task) {
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->finishing) return false;
    queue_->tasks.push_back(std::move(task));
  }
  queue_->wake.notify_one();
  return true;
}

void SerialExecutor::finish() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->finishing = true;
  }
  queue_->wake.notify_one();
}

bool SerialExecutor::join_until(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(queue_->mutex);
    if (!queue_->ended.wait_until(lock, deadline, [this] { return queue_->finished; })) return false;
  }
  join();
  return true;
}

void SerialExecutor::join() {
  if (thread_.joinable() && !running_here()) thread_.join();
}

bool SerialExecutor::finished() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->finished;
}

}  // namespace nimbo::platform
