#include "sql_pool.h"

#include <future>

namespace shell::modules {

struct SqlPool::Task {
  Job job;
  std::promise<Result<Json>> done;
};

Result<std::unique_ptr<SqlPool>> SqlPool::open(const std::filesystem::path& file, std::size_t connections) {
  std::unique_ptr<SqlPool> pool(new SqlPool());
  for (std::size_t i = 0; i < connections; ++i) {
    auto opened = std::make_shared<std::promise<Status>>();
    auto answer = opened->get_future();
    pool->threads_.emplace_back([raw = pool.get(), file, opened] {
      auto connection = open_sql_connection(file);
      if (!connection) {
        opened->set_value(connection.failure());
        return;
      }
      opened->set_value(success());
      raw->work(std::move(*connection));
    });
    auto status = answer.get();
    if (!status) return status.failure();  // the destructor stops the threads already started
  }
  return pool;
}

SqlPool::~SqlPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

Result<Json> SqlPool::run(Job job) {
  auto task = std::make_shared<Task>();
  task->job = std::move(job);
  auto answer = task->done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return fail("the database is closed");
    queue_.push_back(task);
  }
  wake_.notify_one();
  return answer.get();
}

void SqlPool::work(SqlConnection connection) {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task->done.set_value(task->job(connection.get()));
    } catch (const std::exception& error) {
      task->done.set_value(fail(error.what()));
    }
  }
}

}  // namespace shell::modules
