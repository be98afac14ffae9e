#pragma once
// The system's steps that put a file written beside its target in the target's place and
// make that durable, as one table. Every replacement goes through the table in use; a
// test puts its own in to record the steps' order or to make one of them fail as a
// pulled stick or a failing disk would.
#include <cstdint>
#include <filesystem>

#include "shell/result.h"

namespace shell {

struct ReplacementSteps {
  // The file's bytes to the disk.
  Status (*flush)(std::intptr_t handle);
  // The handle let go; called once whatever flush answered.
  Status (*close)(std::intptr_t handle);
  // `from` takes the place of `to` in one step.
  Status (*move)(const std::filesystem::path& from, const std::filesystem::path& to);
  // The folder's names, the one just moved in among them, to the disk.
  Status (*sync_folder)(const std::filesystem::path& folder);
};

// This platform's own steps (platform/<os>/file_write.cpp).
const ReplacementSteps& system_replacement_steps();

// The steps in use: the platform's own unless a test put others in.
const ReplacementSteps& replacement_steps();

// For tests only: `steps` are used from now on, until the next call; nullptr puts the
// platform's own back. `steps` must outlive their use.
void use_replacement_steps_for_testing(const ReplacementSteps* steps);

}  // namespace shell
