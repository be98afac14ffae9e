// Exports N slip images of one size through export_audit_zip and stores the same files
// with `zip -0 -q -j`, each side in its own child process, rounds alternating. Prints the
// time ratio (median of the rounds) and each side's peak resident memory. Then the same
// for a series of entry counts of tiny images, where the cost per entry shows whether the
// archive's growth stays linear as the count passes the zip64 limit.
//
//   export_vs_zip            300 images of 1 MiB, 5 rounds; 1,000, 10,000 and 70,000
//                            images of 1 KiB, 3 rounds
//   export_vs_zip --quick    30 images of 1 MiB, 3 rounds; 1,000 and 10,000 of 1 KiB,
//                            1 round (for CI)
//   export_vs_zip --images N --size BYTES --rounds R   (no series)
#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audit_export/export_command.h"
#include "shell/app.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Options {
  std::size_t images = 300;
  std::size_t size = std::size_t{1} << 20;
  int rounds = 5;
  std::vector<std::size_t> series = {1000, 10000, 70000};
  std::size_t series_size = 1024;
  int series_rounds = 3;
};

struct Comparison {
  bool ok = false;
  double export_seconds = 0;  // medians
  double zip_seconds = 0;
  long export_peak_kib = 0;
  long zip_peak_kib = 0;
  std::uintmax_t export_bytes = 0;
  std::uintmax_t zip_bytes = 0;
};

struct Run {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

std::string image_name(std::size_t index) { return fmt::format("{:032x}.jpg", index * 0x9E3779B97F4A7C15ull); }

// The export side, run in a fresh process so that its peak memory is its own.
int run_export_child(const std::string& data, const std::string& dest, std::size_t count) {
  shell::AppHandle app;
  app.folders = shell::AppFolders{data, data + "/config"};
  shell::Json items = shell::Json::array();
  for (std::size_t index = 0; index < count; ++index) {
    // A few patients repeat so that the numbering is exercised too.
    items.push_back({{"image_path", image_name(index)},
                     {"dispense_date", "2024-03-05"},
                     {"hospital", "臺大醫院"},
                     {"patient_name", fmt::format("病患{}", index % 100)}});
  }
  shell::IpcRequest call;
  call.command = "export_audit_zip";
  call.json = {{"destPath", dest}, {"items", std::move(items)}};
  const shell::IpcReply reply = quillmark::run_export_audit_zip(app, call);
  if (reply.failed()) {
    std::fprintf(stderr, "export failed: %s\n", reply.error.c_str());
    return 1;
  }
  return reply.json.value("written", std::size_t{0}) == count ? 0 : 1;
}

// `input`, when given, is the child's standard input.
Run run_child(const std::vector<std::string>& arguments, bool quiet_output, const std::string& input = "") {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet_output) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!input.empty()) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void make_images(const fs::path& images, std::size_t count, std::size_t size) {
  fs::create_directories(images);
  std::mt19937_64 random(20240305);
  std::vector<std::uint64_t> block((size + 7) / 8);
  for (std::size_t index = 0; index < count; ++index) {
    for (auto& word : block) word = random();  // incompressible, like JPEG data
    std::ofstream out(images / image_name(index), std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(size));
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool parse_options(int argc, char** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    const bool has_value = index + 1 < argc;
    if (argument == "--quick") {
      options.images = 30;
      options.rounds = 3;
      options.series = {1000, 10000};
      options.series_rounds = 1;
    } else if (argument == "--images" && has_value) {
      options.images = std::stoul(argv[++index]);
      options.series.clear();
    } else if (argument == "--size" && has_value) {
      options.size = std::stoul(argv[++index]);
    } else if (argument == "--rounds" && has_value) {
      options.rounds = std::max(1, std::stoi(argv[++index]));
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--images N] [--size BYTES] [--rounds R]\n", argv[0]);
      return false;
    }
  }
  return options.images > 0;
}

// `count` images of `size` bytes in a folder of their own under `root`, exported and zipped
// `rounds` times after a warming round; the folder is removed afterwards.
Comparison compare(const fs::path& root, std::size_t count, std::size_t size, int rounds) {
  const fs::path data = root / ("data-" + std::to_string(count));
  make_images(data / "images", count, size);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string export_dest = (root / "export.zip").string();
  const std::string zip_dest = (root / "zip.zip").string();
  // The names go in on standard input: tens of thousands would not fit a command line.
  const std::string list = (root / "names.txt").string();
  {
    std::ofstream names(list);
    for (std::size_t index = 0; index < count; ++index) names << (data / "images" / image_name(index)).string() << '\n';
  }
  const std::vector<std::string> zip_command = {"zip", "-0", "-q", "-j", zip_dest, "-@"};
  const std::vector<std::string> export_command = {self, "--child-export", data.string(), export_dest,
                                                   std::to_string(count)};

  // zip adds to an archive that exists, so each run starts from none; round 0 warms the cache.
  std::vector<double> export_seconds, zip_seconds;
  Comparison result;
  bool ok = true;
  for (int round = 0; round <= rounds && ok; ++round) {
    fs::remove(export_dest);
    fs::remove(zip_dest);
    const bool export_first = round % 2 == 0;
    Run exported, zipped;
    if (export_first) exported = run_child(export_command, false);
    zipped = run_child(zip_command, false, list);
    if (!export_first) exported = run_child(export_command, false);
    ok = exported.ok && zipped.ok;
    if (round == 0) continue;
    export_seconds.push_back(exported.seconds);
    zip_seconds.push_back(zipped.seconds);
    result.export_peak_kib = std::max(result.export_peak_kib, exported.peak_kib);
    result.zip_peak_kib = std::max(result.zip_peak_kib, zipped.peak_kib);
  }
  if (ok) {
    result.ok = true;
    result.export_seconds = median(export_seconds);
    result.zip_seconds = median(zip_seconds);
    result.export_bytes = fs::file_size(export_dest);
    result.zip_bytes = fs::file_size(zip_dest);
  }
  fs::remove(export_dest);
  fs::remove(zip_dest);
  fs::remove(list);
  fs::remove_all(data);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child-export") == 0) {
    return run_export_child(argv[2], argv[3], std::stoul(argv[4]));
  }
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  if (run_child({"zip", "-v"}, true).ok == false) {
    std::printf("export_vs_zip: skipped, `zip` is not installed\n");
    return 0;
  }

  std::string pattern = (fs::temp_directory_path() / "qm-export-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  const Comparison sized = compare(root, options.images, options.size, options.rounds);
  if (!sized.ok) {
    fs::remove_all(root);
    std::printf("export_vs_zip: a run failed\n");
    return 1;
  }
  const double limit_mib = static_cast<double>(options.size) / (1 << 20) + 32;
  std::printf("export_vs_zip: %zu images x %zu bytes, %d rounds, medians\n", options.images, options.size,
              options.rounds);
  std::printf("time   export_audit_zip %.3f s  zip -0 %.3f s  ratio %.2f (target <= 1.20)\n", sized.export_seconds,
              sized.zip_seconds, sized.export_seconds / sized.zip_seconds);
  std::printf("memory export_audit_zip %.1f MiB  zip -0 %.1f MiB  limit %.1f MiB (largest image + 32 MiB)\n",
              sized.export_peak_kib / 1024.0, sized.zip_peak_kib / 1024.0, limit_mib);
  std::printf("size   export_audit_zip %ju bytes  zip -0 %ju bytes\n", sized.export_bytes, sized.zip_bytes);

  if (!options.series.empty()) {
    std::printf(
        "export_vs_zip: entry counts, images x %zu bytes, %d rounds, medians; per entry against the first count\n",
        options.series_size, options.series_rounds);
  }
  double first_per_entry = 0;
  for (const std::size_t count : options.series) {
    const Comparison counted = compare(root, count, options.series_size, options.series_rounds);
    if (!counted.ok) {
      fs::remove_all(root);
      std::printf("export_vs_zip: a run of %zu images failed\n", count);
      return 1;
    }
    const double per_entry = counted.export_seconds / static_cast<double>(count);
    if (first_per_entry == 0) first_per_entry = per_entry;
    std::printf(
        "%6zu entries  export_audit_zip %.3f s  zip -0 %.3f s  ratio %.2f  per entry x%.2f  size %ju / %ju bytes\n",
        count, counted.export_seconds, counted.zip_seconds, counted.export_seconds / counted.zip_seconds,
        per_entry / first_per_entry, counted.export_bytes, counted.zip_bytes);
  }
  fs::remove_all(root);
  return 0;
}
