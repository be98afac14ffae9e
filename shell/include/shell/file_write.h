#pragma once
// Writing files so that what was acknowledged is on disk. One implementation per
// platform (platform/<os>/file_write.cpp).
#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

// Writes `bytes` to `path` (created when missing, else truncated, or appended to) and
// flushes them to disk before returning. Failures are "<message> (os error N)".
Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append);

// Replaces `target` with `bytes` in one step: a temporary file beside it is written,
// flushed and renamed over it, so that a crash at any point leaves the old file or the
// new one, never a broken one. The temporary file is removed on failure.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace shell
