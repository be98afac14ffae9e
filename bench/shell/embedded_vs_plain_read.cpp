// Serving the embedded script (Brotli-decompressed at every request) against reading
// the same plain file from disk.
//   bench_embedded [--quick]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "shell/embedded_files.h"

extern const shell::EmbeddedFile interface_files_table[];
extern const std::size_t interface_files_count;

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy and takes the element at size / 2, the true middle for the odd round counts
// used here (index 10 of 21, index 2 of 5).
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int rounds = quick ? 5 : 21;
  const int reads = quick ? 5 : 20;
  shell::EmbeddedFiles files(interface_files_table, interface_files_count);
  const shell::EmbeddedFile* script = nullptr;
  // Keeps the script with the largest stored size (compressed bytes when compressed); on equal
  // sizes the first one found stays.
  for (const auto& file : files) {
    if (file.path.ends_with(".js") && (script == nullptr || file.size > script->size)) script = &file;
  }
  if (script == nullptr) {
    std::fprintf(stderr, "bench_embedded: no script embedded\n");
    return 1;
  }
  // The embedded path starts with "/", and joining an absolute path would replace the folder, so
  // the leading slash is dropped first.
  auto plain_path = std::filesystem::path(QUILLMARK_INTERFACE_DIR) / std::string(script->path.substr(1));
  std::size_t plain_size = 0;
  std::vector<double> embedded_ms, plain_ms;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    // The decompressed size recorded here is what each plain read must match below.
    for (int i = 0; i < reads; ++i) plain_size = shell::read_embedded(*script)->size();
    embedded_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / reads);
    start = Clock::now();
    for (int i = 0; i < reads; ++i) {
      std::ifstream in(plain_path, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // A disk file of another size than the decompressed script ends the run with 1, so both
      // timings cover the same content length.
      if (bytes.size() != plain_size) return 1;
    }
    plain_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count() / reads);
  }
  double embedded = median(embedded_ms), plain = median(plain_ms);
  std::printf("embedded script %s (%zu B stored, %zu B plain): decompress %.2f ms; plain file read %.2f ms; ratio "
              "%.2f\n",
              std::string(script->path).c_str(), script->size, plain_size, embedded, plain, embedded / plain);
  return 0;
}
