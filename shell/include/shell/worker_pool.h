#pragma once
// A fixed pool of worker threads for the host modules' asynchronous commands.
#include <cstddef>
#include <functional>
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

 private:
  void work();

  TaskQueue queue_;
  std::vector<std::thread> threads_;
};

}  // namespace shell
