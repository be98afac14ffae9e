#pragma once
// The loopback host run to its end on given folders, for starts that are meant not to
// get as far as serving.
#include <filesystem>
#include <string>

namespace lifecycle_testing {

struct Ended {
  int status = -1;  // exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs build/quillmark-devhost with its per-user folders under `home`; a run still going
// after `guard_seconds` is killed (and shows as 128 + SIGKILL).
Ended run_devhost_to_end(const std::filesystem::path& home, int guard_seconds = 60);

}  // namespace lifecycle_testing
