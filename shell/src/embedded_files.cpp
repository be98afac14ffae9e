/*
 * Finds files built into the program, returns their bytes, inflating the Brotli-compressed ones,
 * and picks an HTTP content type from a path's extension. find_embedded locates the entry,
 * read_embedded yields its contents or nothing when they cannot be decoded, and content_type_for
 * labels them.
 */
#include "shell/embedded_files.h"

#include <brotli/decode.h>

#include <array>

namespace shell {

namespace {

// Decompressed output is taken in blocks of this size.
constexpr std::size_t kDecompressChunkBytes = 64 * 1024;

}  // namespace

// Linear scan with exact comparison; the first entry with the path wins, and nullptr means there
// is no such file.
const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::optional<Bytes> read_embedded(const EmbeddedFile& file) {
  if (!file.compressed) return Bytes(file.data, file.data + file.size);
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return std::nullopt;
  Bytes plain;
  std::array<std::uint8_t, kDecompressChunkBytes> chunk{};
  const std::uint8_t* next_in = file.data;
  std::size_t available_in = file.size;
  // Seeded so that the loop runs at least once.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass fills at most one 64 KiB chunk and appends what was written; the decoder asks for
  // more output until it is done, so a 150 KiB file takes three passes (64 + 64 + 22).
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = chunk.data();
    std::size_t available_out = chunk.size();
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out, &next_out, nullptr);
    // next_out has moved past the bytes written, so exactly those are appended.
    plain.insert(plain.end(), chunk.data(), next_out);
  }
  BrotliDecoderDestroyInstance(decoder);
  // Input that ends early and corrupt input both give nullopt, and any partial output is dropped.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return plain;
}

std::string content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Kind, 16> kinds{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".eot", "application/vnd.ms-fontobject"},
  }};
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name, so "a.b/file" has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string extension(path.substr(dot));
    // Lower-cased first, so ".PNG" matches ".png"; an unlisted extension, or none at all, falls
    // through to octet-stream.
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& kind : kinds) {
      if (kind.extension == extension) return std::string(kind.type);
    }
  }
  return "application/octet-stream";
}

}  // namespace shell
