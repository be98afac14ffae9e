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

SqlPool::~SqlPool() { close(); }

void SqlPool::close() {
  std::lock_guard lock(closing_);
  queue_.close();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

Result<Json> SqlPool::run(Job job) {
  auto task = std::make_shared<Task>();
  task->job = std::move(job);
  auto answer = task->done.get_future();
  if (!queue_.push(task)) return fail("the database is closed");
  return answer.get();
}

void SqlPool::work(SqlConnection connection) {
  while (auto next = queue_.pop()) {
    const std::shared_ptr<Task>& task = *next;
    try {
      task->done.set_value(task->job(connection.get()));
    } catch (const std::exception& error) {
      task->done.set_value(fail(error.what()));
    }
  }
  // One connection closes at a time. Closing checkpoints the journal only when no other
  // connection is open; two closing at once may each still see the other and both
  // leave the journal (seen under Wine, where the file locks are slow).
  std::lock_guard one_at_a_time(connection_closing_);
  connection.reset();
}

}  // namespace shell::modules
