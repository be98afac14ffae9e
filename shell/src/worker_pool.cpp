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

void WorkerPool::submit_in_lane(std::string_view name, std::function<void()> task) {
  Lane& lane = lane_named(name);
  lane.tasks.push(std::move(task));
  // The first task of an idle lane starts its drain; later ones join the running drain.
  if (lane.pending.fetch_add(1) == 0) queue_.push([&lane] { drain(lane); });
}

WorkerPool::Lane& WorkerPool::lane_named(std::string_view name) {
  std::lock_guard lock(lanes_mutex_);
  auto found = lanes_.find(name);
  if (found == lanes_.end()) found = lanes_.emplace(std::string(name), std::make_unique<Lane>()).first;
  return *found->second;
}

// Runs the lane's tasks until none is left; one drain at a time keeps them in order.
void WorkerPool::drain(Lane& lane) {
  do {
    if (auto task = lane.tasks.pop()) (*task)();
  } while (lane.pending.fetch_sub(1) > 1);
}

void WorkerPool::work() {
  while (auto task = queue_.pop()) (*task)();
}

}  // namespace shell
