// A bridge round trip of an own command against fetching a static interface file of
// the same size over the same transport (the loopback host, one kept-alive
// connection). Rounds alternate so that both sides see the same machine state.
//   bench_bridge [--quick]
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "devhost_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int rounds = quick ? 5 : 21;
  const int calls_per_round = quick ? 100 : 500;

  testing_support::DevhostProcess host;
  const auto index_size = std::filesystem::file_size(std::filesystem::path(QUILLMARK_INTERFACE_DIR) / "index.html");
  // An inbox file as large as the page shell, read back through the bridge.
  {
    std::ofstream file(host.data_dir() / "inbox" / "bench.jpg", std::ios::binary);
    file << std::string(index_size, 'x');
  }
  const std::string body = R"({"name":"bench.jpg"})";

  httplib::Client client("127.0.0.1", host.port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  auto own_call = [&] {
    auto r = client.Post("/ipc/phone_read_inbox_image", body, "application/json");
    return r && r->status == 200 && r->body.size() == index_size;
  };
  auto static_file = [&] {
    auto r = client.Get("/index.html");
    return r && r->status == 200 && r->body.size() == index_size;
  };
  if (!own_call() || !static_file()) {
    std::fprintf(stderr, "bench_bridge: the host did not answer as expected\n");
    return 1;
  }

  std::vector<double> bridge_us, static_us;
  for (int round = 0; round < rounds; ++round) {
    auto time = [&](auto&& fn) {
      auto start = Clock::now();
      for (int i = 0; i < calls_per_round; ++i) fn();
      return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls_per_round;
    };
    bridge_us.push_back(time(own_call));
    static_us.push_back(time(static_file));
  }
  double bridge = median(bridge_us), plain = median(static_us);
  std::printf("bridge round trip (phone_read_inbox_image, %zu B): %.1f us; static file (/index.html): %.1f us; "
              "ratio %.2f\n",
              static_cast<std::size_t>(index_size), bridge, plain, bridge / plain);
  return 0;
}
