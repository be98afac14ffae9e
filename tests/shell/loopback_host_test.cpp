// The loopback transport: own commands and host-module commands run on workers, own
// commands of one lane one at a time in arrival order, and their replies come back.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "shell/host.h"

namespace {

using namespace std::chrono_literals;

// One run of the handler: when it began and ended on the steady clock, and which thread ran it.
// The test can then check both overlap and thread after all calls are done.
struct Interval {
  std::chrono::steady_clock::time_point start, end;
  std::thread::id thread;
};

class LoopbackHost : public ::testing::Test {
 protected:
  // The host's per-user folders in a scratch home of the test's own: the host takes the
  // data folder's lock, and the tests run side by side.
  void SetUp() override {
    // mkdtemp replaces the six X's in place with a unique name, which is why the pattern's own
    // buffer is passed. The XDG variables are then overwritten (third argument 1) so the host's
    // data and config folders land below this home.
    std::string pattern = (std::filesystem::temp_directory_path() / "quillmark-loopback-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
  }
  void start(shell::AppDefinition definition) {
    std::promise<std::string> url;
    auto url_future = url.get_future();
    host_ = std::thread([this, definition = std::move(definition), url = std::move(url)]() mutable {
      shell::StartupContext context;
      context.config.identifier = "app.quillmark.test";
      shell::LoopbackOptions options;
      options.stop = &stop_;
      options.on_serving = [&url](const std::string& base) { url.set_value(base); };
      main_thread_ = std::this_thread::get_id();
      auto ran = shell::run_loopback_host(std::move(definition), std::move(context), std::move(options));
      ASSERT_TRUE(ran.ok()) << ran.error();
    });
    auto base = url_future.get();
    port_ = std::stoi(base.substr(std::string("http://127.0.0.1:").size()));
  }
  // Setting stop_ lets the host's loop end. The join comes before removing home_, so the folders
  // are not deleted while the host may still use them. Removal errors go into ignored, so cleanup
  // does not throw.
  void TearDown() override {
    stop_ = true;
    if (host_.joinable()) host_.join();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  // A fresh client per call lets the concurrent calls below share no client; each body is an empty
  // JSON object.
  httplib::Result call(const std::string& command) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post("/ipc/" + command, "{}", "application/json");
  }

  std::filesystem::path home_;
  std::atomic<bool> stop_{false};
  std::thread host_;
  std::thread::id main_thread_;
  int port_ = 0;
};

// Six calls are fired at once on one lane. Sorted by start, each interval must begin no earlier
// than the previous one ended, and the 30ms sleep gives any overlap room to show.
TEST_F(LoopbackHost, OwnCommandsOfOneLaneNeverOverlapAndRunOffTheMainThread) {
  std::mutex mutex;
  std::vector<Interval> intervals;
  shell::AppDefinition definition;
  // Every command maps to the same lane name, so all six calls belong to one lane.
  definition.own_command_lane = [](std::string_view) -> std::string_view { return "one lane"; };
  definition.invoke_handler = [&](shell::AppHandle&, const shell::IpcRequest&) -> std::optional<shell::IpcReply> {
    Interval interval{std::chrono::steady_clock::now(), {}, std::this_thread::get_id()};
    std::this_thread::sleep_for(30ms);
    interval.end = std::chrono::steady_clock::now();
    // The handler can run on more than one worker thread, so the shared vector is guarded.
    std::lock_guard lock(mutex);
    intervals.push_back(interval);
    return shell::IpcReply::null();
  };
  start(std::move(definition));

  std::vector<std::future<int>> calls;
  for (int i = 0; i < 6; ++i) {
    calls.push_back(std::async(std::launch::async, [this] {
      auto result = call("slow");
      return result ? result->status : 0;
    }));
  }
  // Collecting every status first means all six handlers have returned before intervals is read.
  for (auto& status : calls) EXPECT_EQ(status.get(), 200);

  ASSERT_EQ(intervals.size(), 6u);
  std::sort(intervals.begin(), intervals.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    EXPECT_NE(intervals[i].thread, main_thread_);
    if (i > 0) EXPECT_LE(intervals[i - 1].end, intervals[i].start) << "call " << i << " began before the last ended";
  }
}

TEST_F(LoopbackHost, ModuleCommandsRunOnWorkersAndReplyThroughTheMainThread) {
  std::thread::id module_thread;
  shell::AppDefinition definition;
  shell::Module module{.name = "probe"};
  module.commands["where"] = {[&](const shell::ModuleCall&) {
                                module_thread = std::this_thread::get_id();
                                return shell::IpcReply::value("worker");
                              },
                              shell::RunOn::worker};
  module.commands["fails"] = {[](const shell::ModuleCall&) -> shell::IpcReply { throw std::runtime_error("boom"); },
                              shell::RunOn::worker};
  definition.modules.push_back(module);
  start(std::move(definition));

  // The command is percent-encoded: %3A is ':' and %7C is '|', so the host sees
  // plugin:probe|where.
  auto where = call("plugin%3Aprobe%7Cwhere");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->status, 200);
  EXPECT_EQ(where->body, "\"worker\"");
  EXPECT_NE(module_thread, main_thread_);

  auto fails = call("plugin%3Aprobe%7Cfails");
  ASSERT_TRUE(fails);
  // A thrown exception comes back as status 400, with its what() text as a JSON string.
  EXPECT_EQ(fails->status, 400);
  EXPECT_EQ(fails->body, "\"boom\"");

  auto unknown = call("plugin%3Aprobe%7Cnothing");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "\"Command plugin:probe|nothing not found\"");
}

}  // namespace
