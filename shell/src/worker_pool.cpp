#include "shell/worker_pool.h"

namespace shell {

WorkerPool::WorkerPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  queue_.close();
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) { queue_.push(std::move(task)); }

void WorkerPool::work() {
  while (auto task = queue_.pop()) (*task)();
}

}  // namespace shell
