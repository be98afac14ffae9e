#pragma once
// The system's steps of a replacement (shell/replacement_steps.h) as a test sees them:
// each call recorded in order, each done by the system, except one that can be made to
// fail with a given text, as a pulled stick or a failing disk makes it fail. One at a
// time; the system's steps come back when it goes.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/replacement_steps.h"

namespace quillmark::testing {

enum class ReplacementStep { flush, close, move, sync_folder };

inline const char* step_name(ReplacementStep step) {
  switch (step) {
    case ReplacementStep::flush:
      return "flush";
    case ReplacementStep::close:
      return "close";
    case ReplacementStep::move:
      return "move";
    case ReplacementStep::sync_folder:
      return "sync_folder";
  }
  return "?";
}

class ReplacementFaults {
 public:
  ReplacementFaults() {
    active() = this;
    shell::use_replacement_steps_for_testing(&kRecorded);
  }
  ~ReplacementFaults() {
    shell::use_replacement_steps_for_testing(nullptr);
    active() = nullptr;
  }
  ReplacementFaults(const ReplacementFaults&) = delete;
  ReplacementFaults& operator=(const ReplacementFaults&) = delete;

  // `step` answers `text` from now on. A failed close still lets go of the handle, as the
  // system's does; the other steps then do nothing.
  void fail(ReplacementStep step, std::string text) { failing_ = {step, std::move(text)}; }

  std::vector<ReplacementStep> calls;
  std::filesystem::path moved_to;  // the target of the last move

 private:
  static ReplacementFaults*& active() {
    static ReplacementFaults* faults = nullptr;
    return faults;
  }
  static const shell::ReplacementSteps& system() { return shell::system_replacement_steps(); }

  // Records `step`; its failure text when it is the one that fails.
  static std::optional<shell::Status> answer(ReplacementStep step) {
    ReplacementFaults& self = *active();
    self.calls.push_back(step);
    if (self.failing_ && self.failing_->first == step) return shell::Status(shell::fail(self.failing_->second));
    return std::nullopt;
  }

  static shell::Status flush(std::intptr_t handle) {
    if (auto failed = answer(ReplacementStep::flush)) return *failed;
    return system().flush(handle);
  }
  static shell::Status close(std::intptr_t handle) {
    auto closed = system().close(handle);
    if (auto failed = answer(ReplacementStep::close)) return *failed;
    return closed;
  }
  static shell::Status move(const std::filesystem::path& from, const std::filesystem::path& to) {
    active()->moved_to = to;
    if (auto failed = answer(ReplacementStep::move)) return *failed;
    return system().move(from, to);
  }
  static shell::Status sync_folder(const std::filesystem::path& folder) {
    if (auto failed = answer(ReplacementStep::sync_folder)) return *failed;
    return system().sync_folder(folder);
  }

  static constexpr shell::ReplacementSteps kRecorded{flush, close, move, sync_folder};
  std::optional<std::pair<ReplacementStep, std::string>> failing_;
};

}  // namespace quillmark::testing
