// The upload server in a child process of its own, fed over HTTP on 127.0.0.1:
//  - time: 20 photos of 1 MiB posted in one request against `cp` of the same 20 files
//    into a folder beside the inbox (median of the rounds, turns alternating);
//  - memory: the server's peak resident growth, each in a fresh server, during one upload
//    of a 1 MiB part, one of a 20 MiB part, and 8 uploads of 20 x 1 MiB at once (against
//    the largest part, 1 MiB).
//
//   bench_phone_upload            10 timing rounds
//   bench_phone_upload --quick    3 timing rounds (for CI)
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "phone_upload/upload_server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string TOKEN(64, 'b');
const std::string BOUNDARY = "----qmBenchBoundary";
constexpr std::size_t MIB = 1u << 20;

struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

// Forks before any thread exists; the child serves until it is killed.
Server start_server(const fs::path& inbox) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    auto state = std::make_shared<quillmark::PhoneUploadState>(inbox);
    state->lock()->token = TOKEN;
    std::thread(quillmark::phone_upload_server, state).detach();
    for (;;) {
      if (auto session = state->lock(); session && session->port) {
        const std::uint16_t port = *session->port;
        if (::write(report[1], &port, sizeof port) != sizeof port) ::_exit(1);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (;;) ::pause();
  }
  ::close(report[1]);
  Server server{pid, 0};
  if (::read(report[0], &server.port, sizeof server.port) != sizeof server.port) server.port = 0;
  ::close(report[0]);
  return server;
}

// The child's resident memory now and at its peak since the last reset, in KiB.
struct Memory {
  long rss_kib = 0;
  long peak_kib = 0;
};

Memory memory_of(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) memory.rss_kib = std::stol(line.substr(6));
    if (line.starts_with("VmHWM:")) memory.peak_kib = std::stol(line.substr(6));
  }
  return memory;
}

void reset_peak(pid_t pid) { std::ofstream(fmt::format("/proc/{}/clear_refs", pid)) << "5"; }

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at + 8 <= size; at += 8) {
    const std::uint64_t word = random();  // incompressible, like JPEG data
    std::memcpy(bytes.data() + at, &word, 8);
  }
  return bytes;
}

std::string multipart_body(const std::vector<std::string>& photos) {
  std::string body;
  for (std::size_t n = 0; n < photos.size(); ++n) {
    body += "--" + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"IMG_" +
            std::to_string(n) + ".JPG\"\r\nContent-Type: image/jpeg\r\n\r\n";
    body += photos[n];
    body += "\r\n";
  }
  return body + "--" + BOUNDARY + "--\r\n";
}

// The request as a phone sends it, prepared beforehand so that the client costs no more
// than cp's reading of its files.
std::string upload_request(const std::string& body) {
  return "POST /u/" + TOKEN + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " +
         "multipart/form-data; boundary=" + BOUNDARY + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Sends `request` on a fresh connection; true when the reply is a 200.
bool upload(std::uint16_t port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  for (std::size_t at = 0; sent && at < request.size();) {
    const ssize_t n = ::send(fd, request.data() + at, request.size() - at, MSG_NOSIGNAL);
    sent = n > 0;
    at += sent ? static_cast<std::size_t>(n) : 0;
  }
  std::string reply;
  char buffer[4096];
  for (ssize_t n; sent && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply.starts_with("HTTP/1.1 200 ");
}

bool run_cp(const std::vector<std::string>& sources, const fs::path& dest) {
  std::vector<std::string> arguments{"cp"};
  arguments.insert(arguments.end(), sources.begin(), sources.end());
  arguments.push_back(dest.string());
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void empty_folder(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) fs::remove(entry.path());
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Work>
double seconds_of(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The server's peak growth, in KiB, while `work` runs.
template <class Work>
long growth_during(pid_t pid, Work&& work) {
  reset_peak(pid);
  const long before = memory_of(pid).rss_kib;
  work();
  return memory_of(pid).peak_kib - before;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  if (argc == 2 && std::strcmp(argv[1], "--quick") == 0) {
    rounds = 3;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--quick]\n", argv[0]);
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "qm-upload-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  const fs::path inbox = root / "inbox";
  const fs::path copies = root / "copies";
  const fs::path sources = root / "sources";
  fs::create_directories(inbox);
  fs::create_directories(copies);
  fs::create_directories(sources);

  // One server for the timing and a fresh one for each memory figure, so that no figure
  // inherits what an earlier upload left in the heap; all forked before anything is big.
  const Server server = start_server(inbox);
  const Server small_server = start_server(inbox);
  const Server large_server = start_server(inbox);
  const Server concurrent_server = start_server(inbox);
  const std::vector<Server> servers{server, small_server, large_server, concurrent_server};
  if (std::any_of(servers.begin(), servers.end(), [](const Server& each) { return each.port == 0; })) {
    std::printf("bench_phone_upload: a server did not start\n");
    return 1;
  }

  std::vector<std::string> photos;
  std::vector<std::string> source_paths;
  for (std::size_t n = 0; n < 20; ++n) {
    photos.push_back(random_bytes(MIB, n + 1));
    source_paths.push_back((sources / fmt::format("IMG_{}.jpg", n)).string());
    std::ofstream(source_paths.back(), std::ios::binary) << photos.back();
  }
  const std::string twenty = upload_request(multipart_body(photos));
  bool ok = true;

  // Round 0 warms the caches and the server.
  std::vector<double> upload_seconds, cp_seconds;
  for (int round = 0; round <= rounds && ok; ++round) {
    empty_folder(inbox);
    empty_folder(copies);
    double up = 0, copied = 0;
    const bool upload_first = round % 2 == 0;
    if (upload_first) up = seconds_of([&] { ok = upload(server.port, twenty) && ok; });
    copied = seconds_of([&] { ok = run_cp(source_paths, copies) && ok; });
    if (!upload_first) up = seconds_of([&] { ok = upload(server.port, twenty) && ok; });
    if (round == 0) continue;
    upload_seconds.push_back(up);
    cp_seconds.push_back(copied);
  }

  empty_folder(inbox);
  const std::string one_small = upload_request(multipart_body({photos[0]}));
  const std::string one_large = upload_request(multipart_body({random_bytes(20 * MIB, 99)}));
  const long small_growth = growth_during(small_server.pid, [&] { ok = upload(small_server.port, one_small) && ok; });
  empty_folder(inbox);
  const long large_growth = growth_during(large_server.pid, [&] { ok = upload(large_server.port, one_large) && ok; });
  empty_folder(inbox);
  const long concurrent_growth = growth_during(concurrent_server.pid, [&] {
    std::vector<std::thread> phones;
    std::atomic<bool> all{true};
    for (int phone = 0; phone < 8; ++phone) {
      phones.emplace_back([&] {
        if (!upload(concurrent_server.port, twenty)) all = false;
      });
    }
    for (auto& phone : phones) phone.join();
    ok = ok && all;
  });

  for (const Server& each : servers) {
    ::kill(each.pid, SIGKILL);
    ::waitpid(each.pid, nullptr, 0);
  }
  fs::remove_all(root);
  if (!ok) {
    std::printf("bench_phone_upload: an upload failed\n");
    return 1;
  }
  const double upload_median = median(upload_seconds);
  const double cp_median = median(cp_seconds);
  std::printf("bench_phone_upload: 20 photos x 1 MiB in one request, %d rounds, medians\n", rounds);
  std::printf("time   upload %.4f s  cp %.4f s  ratio %.2f (target <= 2.00)\n", upload_median, cp_median,
              upload_median / cp_median);
  std::printf(
      "memory one upload, server's peak growth: 1 MiB part %.2f MiB  20 MiB part %.2f MiB  ratio %.2f "
      "(target <= 1.00 + noise)\n",
      small_growth / 1024.0, large_growth / 1024.0,
      small_growth > 0 ? static_cast<double>(large_growth) / small_growth : 0.0);
  std::printf("memory 8 uploads of 20 x 1 MiB at once, server's peak growth %.2f MiB = %.2f x the largest part\n",
              concurrent_growth / 1024.0, concurrent_growth / 1024.0);
  return 0;
}
