#pragma once
// One queue of tasks under one mutex, emptied by the threads that wait on it: the worker
// pool's threads, the SQL pool's connection threads and the loopback host's main loop.
// Tasks are taken in the order they were pushed.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace shell {

template <class Task>
class BasicTaskQueue {
 public:
  // False once the queue is closed; the task is then dropped.
  bool push(Task task) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return true;
  }

  // The next task, waiting for one; nothing once the queue is closed and empty, so that
  // what was queued before the close still runs.
  std::optional<Task> pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return closed_ || !tasks_.empty(); });
    return take(lock);
  }

  // As pop(), but nothing after `timeout` without a task too.
  std::optional<Task> pop_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, timeout, [this] { return closed_ || !tasks_.empty(); });
    return take(lock);
  }

  // Refuses further tasks and wakes every waiting thread.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::optional<Task> take(std::unique_lock<std::mutex>&) {
    if (tasks_.empty()) return std::nullopt;
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool closed_ = false;
};

using TaskQueue = BasicTaskQueue<std::function<void()>>;

}  // namespace shell
