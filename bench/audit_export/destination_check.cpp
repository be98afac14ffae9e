// The export's destination check (every file identity of the data and configuration
// folders, then the destination's) against a plain listing of the same folders, which
// any look at their files costs. Empty slip files: the check reads no file's bytes.
// Prints both medians and their ratio.
//
//   destination_check            50000 slips (some years of a pharmacy), 7 rounds
//   destination_check --quick    5000 slips, 3 rounds (for CI)
//   destination_check --slips N --rounds R
#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::size_t slips = 50000;
  int rounds = 7;
};

bool parse_options(int argc, char** argv, Options& options) {
  for (int index = 1; index < argc; ++index) {
    const std::string argument = argv[index];
    const bool has_value = index + 1 < argc;
    if (argument == "--quick") {
      options.slips = 5000;
      options.rounds = 3;
    } else if (argument == "--slips" && has_value) {
      options.slips = std::stoul(argv[++index]);
    } else if (argument == "--rounds" && has_value) {
      options.rounds = std::max(1, std::stoi(argv[++index]));
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--slips N] [--rounds R]\n", argv[0]);
      return false;
    }
  }
  return true;
}

std::size_t list_regular_files(const shell::AppFolders& folders) {
  std::size_t count = 0;
  for (const fs::path& folder : {folders.data, folders.config}) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  }
  return count;
}

template <class Job>
double seconds_of(Job job) {
  const auto start = std::chrono::steady_clock::now();
  job();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) return 2;
  std::string pattern = (fs::temp_directory_path() / "qm-destination-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path root = pattern;
  const shell::AppFolders folders{root / "data", root / "config"};
  fs::create_directories(folders.data / "images");
  fs::create_directories(folders.data / "inbox");
  fs::create_directories(folders.config);
  for (std::size_t index = 0; index < options.slips; ++index) {
    std::ofstream(folders.data / "images" / fmt::format("{:032x}.jpg", index * 0x9E3779B97F4A7C15ull));
  }
  std::ofstream(folders.config / "quillmark.db");
  std::ofstream(folders.data / "settings.json");
  const std::string dest = (root / "audit.zip").string();
  std::ofstream(dest) << "an earlier archive";

  // Round 0 warms the cache; the sides alternate which goes first.
  std::vector<double> check_seconds, listing_seconds;
  bool ok = true;
  for (int round = 0; round <= options.rounds && ok; ++round) {
    double check = 0, listing = 0;
    const auto run_check = [&] { check = seconds_of([&] { ok = ok && quillmark::check_destination(folders, dest); }); };
    const auto run_listing = [&] { listing = seconds_of([&] { ok = ok && list_regular_files(folders) > 0; }); };
    if (round % 2 == 0) {
      run_check();
      run_listing();
    } else {
      run_listing();
      run_check();
    }
    if (round == 0) continue;
    check_seconds.push_back(check);
    listing_seconds.push_back(listing);
  }
  fs::remove_all(root);
  if (!ok) {
    std::printf("destination_check: a run failed\n");
    return 1;
  }
  const double check = median(check_seconds), listing = median(listing_seconds);
  std::printf("destination_check: %zu slips, %d rounds, medians\n", options.slips, options.rounds);
  std::printf("time   check_destination %.1f ms  listing %.1f ms  ratio %.2f\n", check * 1e3, listing * 1e3,
              check / listing);
  return 0;
}
