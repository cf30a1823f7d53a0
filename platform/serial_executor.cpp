#include "platform/serial_executor.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace nimbo::platform {

// ---- One executor's queue ----------------------------------------------------

struct SerialExecutor::Queue {
  std::mutex mutex;  // guards everything below
  std::condition_variable ended;
  std::deque<Task> tasks;
  bool scheduled = false;  // waiting in the pool's ready list or running; true whenever tasks is not empty
  bool finishing = false;
  bool finished = false;
  std::thread::id running_on;  // the thread running one of its tasks now
};

// ---- The pool ------------------------------------------------------------------

struct SerialPool::Shared : std::enable_shared_from_this<SerialPool::Shared> {
  Shared(std::size_t max, std::string name) : max_threads(std::max<std::size_t>(max, 1)), thread_name(std::move(name)) {}

  // Puts `queue` on the ready list; starts a thread when none is free and
  // fewer than the maximum run. False when there is no thread at all and
  // none could be started.
  bool schedule(std::shared_ptr<SerialExecutor::Queue> queue) {
    std::lock_guard lock(mutex);
    return push_ready_locked(std::move(queue), 0);
  }

  // `finishing`: threads that are about to wait for work (the caller's own,
  // when it is one of the pool's).
  bool push_ready_locked(std::shared_ptr<SerialExecutor::Queue> queue, std::size_t finishing) {
    ready.push_back(std::move(queue));
    // Every ready queue needs a thread that will be free for it.
    if (idle + finishing < ready.size() && threads.size() < max_threads) {
      try {
        start_thread_locked();
      } catch (const std::system_error&) {
        if (threads.empty()) {
          ready.pop_back();
          return false;
        }
      }
    }
    wake.notify_one();
    return true;
  }

  void start_thread_locked() {
    threads.emplace_back([self = shared_from_this()] { self->run(); });
  }

  void run() {
    pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
    for (;;) {
      std::shared_ptr<SerialExecutor::Queue> queue;
      {
        std::unique_lock lock(mutex);
        ++idle;
        wake.wait(lock, [this] { return stopping || !ready.empty(); });
        --idle;
        if (ready.empty()) break;  // stopping, nothing left
        queue = std::move(ready.front());
        ready.pop_front();
      }
      run_one(queue);
    }
  }

  // One task of `queue`; the queue goes back to the end of the ready list
  // while it has more.
  void run_one(const std::shared_ptr<SerialExecutor::Queue>& queue) {
    Task task;
    {
      std::lock_guard lock(queue->mutex);
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
      queue->running_on = std::this_thread::get_id();
    }
    run_task_guarded(task, "a serial executor");
    task = nullptr;  // the task and what it owns end here, before the next one starts
    bool more = false;
    {
      std::lock_guard lock(queue->mutex);
      queue->running_on = {};
      more = !queue->tasks.empty();
      if (!more) {
        queue->scheduled = false;
        if (queue->finishing) {
          queue->finished = true;
          queue->ended.notify_all();
        }
      }
    }
    if (more) {
      std::lock_guard lock(mutex);
      push_ready_locked(queue, 1);  // this thread, or another one, takes it
    }
  }

  const std::size_t max_threads;
  const std::string thread_name;
  mutable std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  std::deque<std::shared_ptr<SerialExecutor::Queue>> ready;
  std::vector<std::thread> threads;
  std::size_t idle = 0;
  bool stopping = false;
};

SerialPool::SerialPool(std::size_t max_threads, std::string thread_name)
    : shared_(std::make_shared<Shared>(max_threads, std::move(thread_name))) {}

SerialPool::~SerialPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    threads.swap(shared_->threads);
  }
  shared_->wake.notify_all();
  for (std::thread& t : threads) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // dropped by one of its own tasks: the thread keeps what it needs and ends after it
    } else {
      t.join();
    }
  }
}

std::size_t SerialPool::max_threads() const { return shared_->max_threads; }

std::size_t SerialPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads.size();
}

// ---- The executor ----------------------------------------------------------------

SerialExecutor::SerialExecutor(std::string thread_name)
    : own_pool_(std::make_unique<SerialPool>(1, std::move(thread_name))),
      pool_(own_pool_->shared_),
      queue_(std::make_shared<Queue>()) {
  std::lock_guard lock(pool_->mutex);
  pool_->start_thread_locked();
}

SerialExecutor::SerialExecutor(SerialPool& pool) : pool_(pool.shared_), queue_(std::make_shared<Queue>()) {}

SerialExecutor::~SerialExecutor() {
  finish();
  if (!running_here()) join();
  // A thread of its own ends with own_pool_ (detached when that is this thread).
}

bool SerialExecutor::post(Task task) {
  bool schedule = false;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->finishing) return false;
    queue_->tasks.push_back(std::move(task));
    schedule = !queue_->scheduled;
    queue_->scheduled = true;
  }
  if (schedule && !pool_->schedule(queue_)) {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->tasks.clear();  // only the task just posted: the queue was idle
      queue_->scheduled = false;
    }
    throw std::system_error(EAGAIN, std::generic_category(), "no thread for a serial executor");
  }
  return true;
}

void SerialExecutor::finish() {
  std::lock_guard lock(queue_->mutex);
  queue_->finishing = true;
  if (!queue_->scheduled) {
    queue_->finished = true;
    queue_->ended.notify_all();
  }
}

bool SerialExecutor::join_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(queue_->mutex);
  return queue_->ended.wait_until(lock, deadline, [this] { return queue_->finished; });
}

void SerialExecutor::join() {
  std::unique_lock lock(queue_->mutex);
  if (queue_->running_on == std::this_thread::get_id()) return;
  queue_->ended.wait(lock, [this] { return queue_->finished; });
}

bool SerialExecutor::finished() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->finished;
}

bool SerialExecutor::running_here() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->running_on == std::this_thread::get_id();
}

}  // namespace nimbo::platform
