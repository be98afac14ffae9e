#pragma once
// Files built into the executable, each Brotli-compressed, looked up by exact path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/ipc.h"

namespace shell {

struct EmbeddedFile {
  std::string_view path;  // with a leading "/"
  const std::uint8_t* data;
  std::size_t size;
  bool compressed;  // Brotli when true, plain bytes otherwise
};

using EmbeddedFiles = std::span<const EmbeddedFile>;

// Exact, case-sensitive lookup.
const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view path);

// The file's plain bytes, decompressed afresh at every call; nothing when the
// data is not valid Brotli.
std::optional<Bytes> read_embedded(const EmbeddedFile& file);

// The content type that a path's extension names (".js" -> "text/javascript").
std::string content_type_for(std::string_view path);

}  // namespace shell
