// The loopback host: the interface, the bridge and the assets over HTTP on 127.0.0.1.
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/bridge.h"
#include "shell/host.h"
#include "shell/host_core.h"
#include "shell/serving.h"
#include "shell/task_queue.h"

namespace shell {

namespace {

// The largest request body: a file written through the bridge comes whole.
constexpr std::size_t kBodyLimitBytes = 1024ull * 1024 * 1024;
constexpr time_t kKeepAliveSeconds = 1;
constexpr std::chrono::milliseconds kStopPollInterval{100};
constexpr std::chrono::milliseconds kListenerStartPoll{1};

std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested = true; }

// What the window would do, recorded for tests and scripted through /__test/.
struct RecordedWindow {
  std::mutex mutex;
  Json titles = Json::object();
  Json opened_urls = Json::array();
  std::deque<Json> save_answers;  // each a path text or null (cancel)
  Json save_requests = Json::array();
};

// Replies go out as they are. The library compresses a body set whole for any client that
// accepts it, at its slowest setting: seconds for the interface's main script, and for a
// peer on the same machine nothing gained. A body of known length handed out by a
// provider is sent unchanged.
void send_body(httplib::Response& res, std::string body, const std::string& content_type) {
  auto held = std::make_shared<std::string>(std::move(body));
  if (held->empty()) {
    res.set_content("", content_type);
    return;
  }
  res.set_content_provider(held->size(), content_type,
                           [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(held->data() + offset, length);
                           });
}

void send(httplib::Response& res, const HttpLikeReply& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  send_body(res, std::string(reinterpret_cast<const char*>(reply.body.data()), reply.body.size()), reply.content_type);
}

void send_json(httplib::Response& res, const Json& value) {
  send_body(res, value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

RequestHeaders request_headers(const httplib::Headers& headers) {
  RequestHeaders out;
  for (const auto& [name, value] : headers) add_request_header(out, name, value);
  return out;
}

// The main thread's event loop: posted tasks run one at a time in order. It wakes now
// and then to notice a stop asked for by a signal.
void run_until_stopped(TaskQueue& loop, const std::atomic<bool>* stop) {
  while (!stop_requested && !(stop != nullptr && *stop)) {
    if (auto task = loop.pop_for(kStopPollInterval)) (*task)();
  }
}

void install_window_recorder(AppHandle& app, RecordedWindow& window) {
  app.window.set_title = [&window](const std::string& label, const std::string& title) -> Status {
    std::lock_guard lock(window.mutex);
    window.titles[label] = title;
    return success();
  };
  app.window.open_url = [&window](const std::string& url) -> Status {
    std::lock_guard lock(window.mutex);
    window.opened_urls.push_back(url);
    return success();
  };
  app.window.save_dialog = [&window](const Json& options) -> Result<std::optional<std::string>> {
    std::lock_guard lock(window.mutex);
    window.save_requests.push_back(options);
    if (window.save_answers.empty()) return std::optional<std::string>{};
    Json answer = window.save_answers.front();
    window.save_answers.pop_front();
    if (answer.is_string()) return std::optional<std::string>(answer.get<std::string>());
    return std::optional<std::string>{};
  };
}

void install_test_routes(httplib::Server& server, RecordedWindow& window) {
  server.Get("/__test/window", [&window](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(window.mutex);
    send_json(
        res,
        Json{{"titles", window.titles}, {"opened_urls", window.opened_urls}, {"save_requests", window.save_requests}});
  });
  // Body: a JSON array of answers for the next save dialogs (a path, or null to cancel).
  server.Post("/__test/save-dialog", [&window](const httplib::Request& req, httplib::Response& res) {
    Json answers = Json::parse(req.body, nullptr, false);
    if (!answers.is_array()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(window.mutex);
    for (const auto& answer : answers) window.save_answers.push_back(answer);
    send_json(res, nullptr);
  });
}

}  // namespace

Status run_loopback_host(AppDefinition definition, StartupContext context, LoopbackOptions options) {
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif

  TaskQueue loop;
  HostCore host{std::move(definition), std::move(context), {}, nullptr};
  auto started = init_host(host, MainThread{[&loop](std::function<void()> task) { loop.push(std::move(task)); },
                                            std::this_thread::get_id()});
  if (!started) return started;
  if (host.folders_in_use) return fail("error while running application: " + folder_in_use_text(*host.folders_in_use));
  RecordedWindow window;
  install_window_recorder(host.app, window);
  auto setup = run_setup(host);
  if (!setup) return setup;

  httplib::Server server;
  server.set_payload_max_length(kBodyLimitBytes);
  // Small replies must not wait for delayed acknowledgements, and a stop must not
  // wait long for idle kept-alive connections.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  std::string own_origin;

  // The raw target keeps the command as the page encoded it; the path is decoded already.
  server.Post(R"(/ipc/[\s\S]*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string encoded = req.target.substr(std::string_view("/ipc/").size());
    encoded = encoded.substr(0, encoded.find('?'));
    // Tests name another page or window through these headers; browsers send Origin.
    IpcCaller caller{req.has_header("Origin") ? req.get_header_value("Origin") : own_origin,
                     req.has_header("X-Window-Label") ? req.get_header_value("X-Window-Label") : "main"};
    IpcRequest call = ipc_request_from_http(encoded, request_headers(req.headers), req.body, std::move(caller));
    auto answer = std::make_shared<std::promise<IpcReply>>();
    auto future = answer->get_future();
    loop.push([&host, call = std::move(call), answer]() mutable {
      dispatch_call(host.definition, host.app, std::move(call),
                    [answer](IpcReply reply) { answer->set_value(std::move(reply)); });
    });
    send(res, http_reply_from_ipc(future.get()));
  });
  server.Get(R"(/asset/[\s\S]+)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string encoded = req.target.substr(std::string_view("/asset/").size());
    send(res, serve_asset(host.app, percent_decode(encoded.substr(0, encoded.find('?')))));
  });
  install_test_routes(server, window);
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    send(res, serve_interface_file(host.context, req.path));
  });

  int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1") : options.port;
  if (options.port != 0 && !server.bind_to_port("127.0.0.1", options.port)) port = -1;
  if (port <= 0) return fail("error while running application: cannot bind 127.0.0.1");
  std::string base_url = "http://127.0.0.1:" + std::to_string(port) + "/";
  own_origin = "http://127.0.0.1:" + std::to_string(port);
  host.app.local_origins = {own_origin};

  std::atomic<bool> listener_done{false};
  std::thread listener([&server, &listener_done] {
    server.listen_after_bind();
    listener_done = true;
  });
  // The library's stop() acts only on a listener that is running: one asked before is
  // lost, and the listener would then run for ever. A stop asked from here on (a
  // signal's flag, seen by the loop below) always finds it running.
  while (!server.is_running() && !listener_done) std::this_thread::sleep_for(kListenerStartPoll);
  if (options.on_serving) options.on_serving(base_url);
  run_until_stopped(loop, options.stop);
  server.stop();
  // Calls taken in before the stop wait for replies that only the main thread gives (a
  // worker command's reply comes back through the loop): keep the loop running until
  // the listener has answered them, or its end would wait for them for ever.
  while (!listener_done) {
    if (auto task = loop.pop_for(kStopPollInterval)) (*task)();
  }
  listener.join();
  end_host(host);
  return success();
}

}  // namespace shell
