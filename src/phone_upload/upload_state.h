#pragma once
// The upload session state that the inbox commands (one at a time, on the worker pool's
// phone lane) and the upload server (its own threads) share behind one poisoning mutex.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "phone_upload/poison_mutex.h"

namespace quillmark {

inline constexpr std::string_view POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

struct PhoneUploadSession {
  std::filesystem::path inbox_dir;    // absolute; set once at setup
  std::optional<std::string> token;   // 64 lower-case hex digits while a session is open
  std::optional<std::uint16_t> port;  // set once the server has bound, never cleared
};

struct PhoneUploadState : PoisonMutex<PhoneUploadSession> {
  explicit PhoneUploadState(std::filesystem::path inbox_dir)
      : PoisonMutex(PhoneUploadSession{std::move(inbox_dir), std::nullopt, std::nullopt}) {}
};

}  // namespace quillmark
