// The loopback host: the interface, the bridge and the assets over HTTP on 127.0.0.1.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>

#include "../../src/host_core.h"
#include "shell/bridge.h"
#include "shell/host.h"
#include "shell/serving.h"

namespace shell {

namespace {

std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested = true; }

// The main thread's event loop: posted tasks run one at a time in order.
class TaskLoop {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  void run_until_stopped(const std::atomic<bool>* stop) {
    while (!stop_requested && !(stop != nullptr && *stop)) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return !tasks_.empty(); });
        if (tasks_.empty()) continue;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// What the window would do, recorded for tests and scripted through /__test/.
struct RecordedWindow {
  std::mutex mutex;
  Json titles = Json::object();
  Json opened_urls = Json::array();
  std::deque<Json> save_answers;  // each a path text or null (cancel)
  Json save_requests = Json::array();
};

void send(httplib::Response& res, const HttpLikeReply& reply) {
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name, value);
  res.set_content(reinterpret_cast<const char*>(reply.body.data()), reply.body.size(), reply.content_type);
}

void send_json(httplib::Response& res, const Json& value) {
  res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

std::map<std::string, std::string> lower_case_headers(const httplib::Headers& headers) {
  std::map<std::string, std::string> out;
  for (const auto& [name, value] : headers) {
    std::string key = name;
    for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[key] = value;
  }
  return out;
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
    send_json(res, Json{{"titles", window.titles},
                        {"opened_urls", window.opened_urls},
                        {"save_requests", window.save_requests}});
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
  std::signal(SIGPIPE, SIG_IGN);

  TaskLoop loop;
  HostCore host{std::move(definition), std::move(context), {}, nullptr};
  auto started = init_host(host, MainThread{[&loop](std::function<void()> task) { loop.post(std::move(task)); },
                                            std::this_thread::get_id()});
  if (!started) return started;
  RecordedWindow window;
  install_window_recorder(host.app, window);
  auto setup = run_setup(host);
  if (!setup) return setup;

  httplib::Server server;
  server.set_payload_max_length(1024ull * 1024 * 1024);
  // Small replies must not wait for delayed acknowledgements, and a stop must not
  // wait long for idle kept-alive connections.
  server.set_tcp_nodelay(true);
  server.set_keep_alive_timeout(1);
  std::string own_origin;

  // The raw target keeps the command as the page encoded it; the path is decoded already.
  server.Post(R"(/ipc/[\s\S]*)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string encoded = req.target.substr(std::string_view("/ipc/").size());
    encoded = encoded.substr(0, encoded.find('?'));
    IpcRequest call = ipc_request_from_http(encoded, req.get_header_value("Content-Type"),
                                            lower_case_headers(req.headers), req.body);
    // Tests name another page or window through these headers; browsers send Origin.
    call.origin = req.has_header("Origin") ? req.get_header_value("Origin") : own_origin;
    call.window_label = req.has_header("X-Window-Label") ? req.get_header_value("X-Window-Label") : "main";
    auto answer = std::make_shared<std::promise<IpcReply>>();
    auto future = answer->get_future();
    loop.post([&host, call = std::move(call), answer]() mutable {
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

  std::thread listener([&server] { server.listen_after_bind(); });
  if (options.on_serving) options.on_serving(base_url);
  loop.run_until_stopped(options.stop);
  server.stop();
  listener.join();
  return success();
}

}  // namespace shell
