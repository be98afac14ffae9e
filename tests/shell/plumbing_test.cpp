// The plumbing that the transports and the pools share: the task queue, the reading of a
// bridge call and the bridge's hand-over of calls to the worker pool and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/bridge.h"
#include "shell/serving.h"
#include "shell/task_queue.h"
#include "shell/worker_pool.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

// All five pushes before close succeed, and a push after close returns false. A taker started only
// after the close still drains the five in order before pop yields nothing.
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

// Four takers block in pop. One task followed by close must let each of them leave its loop, so
// done reaches 4 and every join returns.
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

// On an empty queue pop_for gives up after the wait; with a task queued it returns that task.
TEST(TaskQueueTest, WaitsNoLongerThanAsked) {
  TaskQueue queue;
  EXPECT_FALSE(queue.pop_for(10ms).has_value());
  queue.push([] {});
  EXPECT_TRUE(queue.pop_for(10ms).has_value());
}

// Names are folded to lower case and a later duplicate replaces the earlier value. The value
// itself is kept as given: "%2Fa%20b" is not decoded.
TEST(RequestReadingTest, HeaderNamesInLowerCaseTheLastValueStanding) {
  RequestHeaders headers;
  add_request_header(headers, "Content-Type", "text/plain");
  add_request_header(headers, "CONTENT-TYPE", "application/octet-stream");
  add_request_header(headers, "Path", "%2Fa%20b");
  EXPECT_EQ(headers, (RequestHeaders{{"content-type", "application/octet-stream"}, {"path", "%2Fa%20b"}}));
}

// The command is percent-decoded, e.g. "plugin%3Asql%7Cselect" becomes "plugin:sql|select".
// application/json parses the body into json, while octet-stream keeps the bytes raw along with
// the headers. Without a content type, an empty body gives an empty object and an unparsable body
// gives null rather than an error.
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

// A guard against hanging, never a measure of speed.
constexpr auto kGenerous = 20s;

// A call that the test holds inside its body until it opens the gate; a gate left shut
// opens as the test ends, so that a failing test ends too.
class Gate {
 public:
  // Opening on destruction lets any thread still in wait() return when a test ends early.
  ~Gate() { open(); }
  void open() {
    // call_once makes open() from the test and from the destructor set the promise only once; a
    // second set_value on a std::promise throws.
    std::call_once(opened_, [this] { open_.set_value(); });
  }
  void wait() {
    // Waiting on a copy keeps the shared state alive even if the Gate is destroyed while this
    // thread is still returning.
    auto shut = shut_;  // its own hold on the state: the gate may go while this returns
    shut.wait();
  }

 private:
  std::promise<void> open_;
  // Initialised from open_, which is declared above it and so is already constructed when this
  // initialiser runs.
  std::shared_future<void> shut_ = open_.get_future().share();
  std::once_flag opened_;
};

// A reply together with the thread its callback ran on.
struct Answer {
  IpcReply reply;
  std::thread::id thread;
};

// A host of the test's own: a main thread that runs what is posted to it, one task at a
// time, as the transports' event loops do, and a worker pool.
class BridgeDispatch : public ::testing::Test {
 protected:
  // The main thread runs tasks from loop_ one at a time. MainThread posts by pushing onto loop_
  // and carries that thread's id, which tests compare with the thread each reply arrives on.
  BridgeDispatch() {
    main_ = std::thread([this] {
      while (auto task = loop_.pop()) (*task)();
    });
    app_.main = MainThread{[this](std::function<void()> task) { loop_.push(std::move(task)); }, main_.get_id()};
    workers_ = std::make_unique<WorkerPool>(4);
    app_.workers = workers_.get();
  }
  // The workers go first, while the main loop is still taking tasks. Only then is the loop closed;
  // close lets pop end once the queued tasks have run, so the join returns.
  ~BridgeDispatch() override {
    workers_.reset();
    loop_.close();
    main_.join();
  }

  // Sent from the main thread, as a transport sends a call.
  std::future<Answer> send(const std::string& command, Json args = Json::object()) {
    // Held by shared_ptr so that the reply callback, which may run after send returns and on
    // another thread, keeps the promise alive.
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    IpcRequest request;
    request.command = command;
    request.json = std::move(args);
    // dispatch_call is itself run on the main thread, as a transport would run it.
    loop_.push([this, request = std::move(request), answer]() mutable {
      dispatch_call(definition_, app_, std::move(request), [answer](IpcReply reply) {
        answer->set_value(Answer{std::move(reply), std::this_thread::get_id()});
      });
    });
    return future;
  }

  // A prefix test (rfind at position 0): "phone_list_inbox" gives "phone", while "get_device_id"
  // gives the empty string.
  static std::string_view phone_lane(std::string_view command) {
    return command.rfind("phone_", 0) == 0 ? "phone" : "";
  }

  AppDefinition definition_;
  TaskQueue loop_;
  std::thread main_;
  AppHandle app_;
  std::unique_ptr<WorkerPool> workers_;
};

// Run inside dispatch_call on the main thread, the held export would keep every later call
// from being dispatched at all: the waits below would give up.
TEST_F(BridgeDispatch, AnOwnCommandHeldInItsBodyLeavesTheMainThreadToTheOtherCalls) {
  // The export is held inside its body by the gate, while each other kind of call must still get
  // its reply on the main thread before the export replies.
  Gate gate;
  std::promise<void> export_began;
  definition_.own_command_lane = phone_lane;
  definition_.invoke_handler = [&](AppHandle&, const IpcRequest& call) -> std::optional<IpcReply> {
    if (call.command == "export_audit_zip") {
      export_began.set_value();
      gate.wait();
      return IpcReply::value(Json{{"written", 300}});
    }
    if (call.command == "get_device_id") return IpcReply::value("the-device");
    if (call.command == "phone_list_inbox") return IpcReply::value(Json::array());
    return std::nullopt;
  };
  Module probe{.name = "sql"};
  probe.commands["select"] = {[](const ModuleCall&) { return IpcReply::value(Json::array({1})); }, RunOn::worker};
  probe.commands["title"] = {[](const ModuleCall&) { return IpcReply::null(); }, RunOn::main};
  definition_.modules.push_back(probe);

  auto exported = send("export_audit_zip");
  // The other calls are sent only once the export is inside its body, so they are sure to arrive
  // while it is held.
  ASSERT_EQ(export_began.get_future().wait_for(kGenerous), std::future_status::ready);

  struct Case {
    const char* command;
    Json reply;
    const char* error;
  };
  // "get_devices_id" is a near-miss name for which the handler returns nullopt; it must come back
  // as not found.
  const Case meanwhile[] = {
      {"plugin:sql|select", Json::array({1}), ""},
      {"plugin:sql|title", nullptr, ""},
      {"get_device_id", "the-device", ""},
      {"phone_list_inbox", Json::array(), ""},
      {"get_devices_id", nullptr, "Command get_devices_id not found"},
  };
  for (const auto& c : meanwhile) {
    auto answer = send(c.command);
    ASSERT_EQ(answer.wait_for(kGenerous), std::future_status::ready) << c.command << " waited for the export";
    auto got = answer.get();
    EXPECT_EQ(got.thread, app_.main.id) << c.command;
    // An empty error text marks the cases that must succeed.
    if (*c.error != 0) {
      EXPECT_EQ(got.reply.error, c.error);
    } else {
      EXPECT_FALSE(got.reply.failed()) << c.command << ": " << got.reply.error;
      EXPECT_EQ(got.reply.json, c.reply) << c.command;
    }
  }
  // Every other call has replied by now, yet the export must still be pending.
  EXPECT_EQ(exported.wait_for(0s), std::future_status::timeout) << "the export replied before it was let go";

  gate.open();
  ASSERT_EQ(exported.wait_for(kGenerous), std::future_status::ready);
  auto answer = exported.get();
  EXPECT_EQ(answer.thread, app_.main.id);
  EXPECT_EQ(answer.reply.json, (Json{{"written", 300}}));
}

// Thirty calls in one lane must run their bodies strictly in send order, never two at once, and
// reply on the main thread in that same order.
TEST_F(BridgeDispatch, CommandsOfOneLaneRunInArrivalOrderOneAtATimeAndReplyInThatOrder) {
  std::mutex mutex;
  std::vector<int> bodies;
  std::vector<int> replies;  // appended on the main thread alone
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  definition_.own_command_lane = phone_lane;
  definition_.invoke_handler = [&](AppHandle&, const IpcRequest& call) -> std::optional<IpcReply> {
    // Records the highest count seen inside at once. On failure, compare_exchange_weak reloads
    // seen, and the loop ends when another thread has already stored a value at least as high or
    // this store succeeds.
    const int now = ++inside;
    int seen = most_inside.load();
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(2ms);  // room for an overlap, should the lane allow one
    {
      std::lock_guard lock(mutex);
      bodies.push_back(call.json.at("n").get<int>());
    }
    --inside;
    return IpcReply::value(call.json.at("n"));
  };
  const char* phone[] = {"phone_start_session", "phone_list_inbox", "phone_read_inbox_image", "phone_delete_inbox",
                         "phone_end_session"};
  std::vector<std::future<Answer>> answers;
  constexpr int kCalls = 30;
  // The five phone_ names are cycled, e.g. n = 7 sends phone[2], so every call falls in the
  // "phone" lane.
  for (int n = 0; n < kCalls; ++n) answers.push_back(send(phone[n % 5], Json{{"n", n}}));
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(kGenerous), std::future_status::ready);
    auto got = answer.get();
    EXPECT_EQ(got.thread, app_.main.id);
    replies.push_back(got.reply.json.get<int>());
  }

  std::vector<int> in_order(kCalls);
  for (int n = 0; n < kCalls; ++n) in_order[n] = n;
  EXPECT_EQ(bodies, in_order);
  EXPECT_EQ(replies, in_order);
  // A peak of 1 means no two bodies ever overlapped.
  EXPECT_EQ(most_inside.load(), 1);
}

// A std::exception's what() text is carried as the error, any other thrown value gets a fixed
// text, and a name differing only in case is not found.
TEST_F(BridgeDispatch, NothingThrownByAnOwnCommandCrossesTheBridge) {
  definition_.invoke_handler = [](AppHandle&, const IpcRequest& call) -> std::optional<IpcReply> {
    if (call.command == "throws") throw std::runtime_error("the zip library gave up");
    if (call.command == "throws_other") throw 7;
    return std::nullopt;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"throws", "the zip library gave up"},
      {"throws_other", "the command failed"},
      {"Get_device_id", "Command Get_device_id not found"},
  };
  for (const auto& [command, error] : cases) {
    auto answer = send(command);
    ASSERT_EQ(answer.wait_for(kGenerous), std::future_status::ready) << command;
    EXPECT_EQ(answer.get().reply.error, error);
  }
}

// With no worker pool, every call, including a module command marked RunOn::worker, replies on the
// calling thread before dispatch_call returns. A definition with no invoke_handler answers not
// found.
TEST(BridgeWithoutWorkers, RunsEveryCallBeforeDispatchReturns) {
  AppDefinition definition;
  definition.invoke_handler = [](AppHandle&, const IpcRequest& call) -> std::optional<IpcReply> {
    if (call.command == "get_device_id") return IpcReply::value("the-device");
    return std::nullopt;
  };
  Module probe{.name = "sql"};
  probe.commands["select"] = {[](const ModuleCall&) { return IpcReply::value(Json::array()); }, RunOn::worker};
  definition.modules.push_back(probe);
  AppHandle app;  // no workers: some unit tests' hosts
  for (const char* command : {"get_device_id", "plugin:sql|select", "nothing"}) {
    std::optional<Answer> answer;
    IpcRequest request;
    request.command = command;
    dispatch_call(definition, app, std::move(request), [&answer](IpcReply reply) {
      answer = Answer{std::move(reply), std::this_thread::get_id()};
    });
    ASSERT_TRUE(answer.has_value()) << command;
    EXPECT_EQ(answer->thread, std::this_thread::get_id());
  }
  AppDefinition without_handler;
  std::optional<IpcReply> refused;
  IpcRequest request;
  request.command = "get_device_id";
  dispatch_call(without_handler, app, std::move(request), [&refused](IpcReply reply) { refused = std::move(reply); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->error, "Command get_device_id not found");
}

}  // namespace
}  // namespace shell
