// The plumbing that the transports and the pools share: the task queue and the reading
// of a bridge call.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/serving.h"
#include "shell/task_queue.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(TaskQueueTest, RunsInOrderAndFinishesWhatWasQueuedBeforeTheClose) {
  TaskQueue queue;
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(queue.push([&ran, i] { ran.push_back(i); }));
  queue.close();
  EXPECT_FALSE(queue.push([&ran] { ran.push_back(99); }));
  std::thread taker([&] {
    while (auto task = queue.pop()) (*task)();
  });
  taker.join();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskQueueTest, WakesEveryWaitingThreadAtTheClose) {
  TaskQueue queue;
  std::atomic<int> done{0};
  std::vector<std::thread> takers;
  for (int i = 0; i < 4; ++i) {
    takers.emplace_back([&] {
      while (auto task = queue.pop()) (*task)();
      ++done;
    });
  }
  queue.push([] {});
  queue.close();
  for (auto& taker : takers) taker.join();
  EXPECT_EQ(done, 4);
}

TEST(TaskQueueTest, WaitsNoLongerThanAsked) {
  TaskQueue queue;
  EXPECT_FALSE(queue.pop_for(10ms).has_value());
  queue.push([] {});
  EXPECT_TRUE(queue.pop_for(10ms).has_value());
}

TEST(RequestReadingTest, HeaderNamesInLowerCaseTheLastValueStanding) {
  RequestHeaders headers;
  add_request_header(headers, "Content-Type", "text/plain");
  add_request_header(headers, "CONTENT-TYPE", "application/octet-stream");
  add_request_header(headers, "Path", "%2Fa%20b");
  EXPECT_EQ(headers, (RequestHeaders{{"content-type", "application/octet-stream"}, {"path", "%2Fa%20b"}}));
}

TEST(RequestReadingTest, ReadsTheCallByItsContentType) {
  const IpcCaller caller{"quillmark://localhost", "main"};
  auto json =
      ipc_request_from_http("plugin%3Asql%7Cselect", {{"content-type", "application/json"}}, R"({"db":"x"})", caller);
  EXPECT_EQ(json.command, "plugin:sql|select");
  EXPECT_FALSE(json.raw);
  EXPECT_EQ(json.json, Json({{"db", "x"}}));
  EXPECT_EQ(json.origin, "quillmark://localhost");
  EXPECT_EQ(json.window_label, "main");

  auto raw = ipc_request_from_http("write", {{"content-type", "application/octet-stream"}, {"path", "p"}}, "\x01\x02",
                                   {"http://127.0.0.1:1", "other"});
  EXPECT_TRUE(raw.raw);
  EXPECT_EQ(raw.bytes, (Bytes{1, 2}));
  EXPECT_EQ(raw.headers.at("path"), "p");
  EXPECT_EQ(raw.window_label, "other");

  EXPECT_EQ(ipc_request_from_http("c", {}, "", caller).json, Json::object());  // no body: no arguments
  EXPECT_TRUE(ipc_request_from_http("c", {}, "{not json", caller).json.is_null());
}

}  // namespace
}  // namespace shell
