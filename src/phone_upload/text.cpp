/*
 * Walks the bytes one decoded step at a time, copying valid sequences as they stand and writing
 * one replacement character for each invalid one.
 */
#include "phone_upload/text.h"

namespace quillmark {

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const shell::Utf8Step step = shell::decode_utf8_at(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += step.length;
  }
  return out;
}

}  // namespace quillmark
