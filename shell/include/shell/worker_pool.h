#pragma once
// A fixed pool of worker threads for the commands that run off the main thread: the host
// modules' asynchronous commands and the application's own commands.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/task_queue.h"

namespace shell {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // runs what is queued, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

  // Tasks submitted to one lane run one at a time, in the order they were submitted, on
  // the pool's threads; other lanes and plain tasks run beside them.
  void submit_in_lane(std::string_view lane, std::function<void()> task);

 private:
  struct Lane {
    TaskQueue tasks;
    // Submitted and not yet finished: a lane has a task draining it exactly while this is
    // above zero.
    std::atomic<std::size_t> pending{0};
  };

  void work();
  Lane& lane_named(std::string_view name);
  static void drain(Lane& lane);

  TaskQueue queue_;
  std::mutex lanes_mutex_;
  std::map<std::string, std::unique_ptr<Lane>, std::less<>> lanes_;
  std::vector<std::thread> threads_;
};

}  // namespace shell
