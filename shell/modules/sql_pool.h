#pragma once
// A small pool of connections to one database file. Each connection lives on a thread
// of its own and is used only there; a statement runs on whichever connection is free
// first, and the caller waits for its result.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/task_queue.h"
#include "sql_connection.h"

namespace shell::modules {

class SqlPool {
 public:
  using Job = std::function<Result<Json>(sqlite3*)>;

  // Opens `connections` connections, one after another so that the first sets up the
  // file (its journal mode) before the others arrive. Fails with the first opening's
  // error and leaves nothing running.
  static Result<std::unique_ptr<SqlPool>> open(const std::filesystem::path& file, std::size_t connections);

  ~SqlPool();  // close()

  // Finishes the statements queued and under way, then closes every connection (the
  // last one to close checkpoints the journal into the database file). Later runs fail
  // with "the database is closed". Once is enough; a second close does nothing.
  void close();
  SqlPool(const SqlPool&) = delete;
  SqlPool& operator=(const SqlPool&) = delete;

  // Runs `job` on a free connection and waits for it.
  Result<Json> run(Job job);

 private:
  SqlPool() = default;
  struct Task;
  void work(SqlConnection connection);

  BasicTaskQueue<std::shared_ptr<Task>> queue_;
  std::mutex closing_;
  std::mutex connection_closing_;  // held while a pool thread closes its connection
  std::vector<std::thread> threads_;
};

}  // namespace shell::modules
