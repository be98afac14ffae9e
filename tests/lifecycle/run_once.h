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

// What a run exits with when it could not be set up as asked (see `read_only`).
inline constexpr int kNotSetUp = 77;

// Runs build/quillmark-devhost with its per-user folders under `home`; a run still going
// after `guard_seconds` is killed (and shows as 128 + SIGKILL). A `read_only` folder is
// read-only for that run alone, even to root: a read-only bind mount of itself in a
// mount namespace of the run's own (making one takes root; without it the run ends
// with kNotSetUp and says why on standard error).
Ended run_devhost_to_end(const std::filesystem::path& home, const std::filesystem::path& read_only = {},
                         int guard_seconds = 60);

}  // namespace lifecycle_testing
