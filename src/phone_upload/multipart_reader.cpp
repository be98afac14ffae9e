/*
 * Parses a multipart/form-data body incrementally, as it arrives in blocks of any size. A state
 * machine runs from preamble to after_delimiter, then headers, then body and back to
 * after_delimiter for each part, ending in done, malformed or stopped. Unconsumed bytes wait in
 * buffer_, read from position_, and are compacted after each pass. Large body blocks skip the
 * buffer by going through feed_data_in_place. The sink hears part_begin, part_data and part_end in
 * that order, and a false from any of them moves the reader to stopped.
 */
#include "phone_upload/multipart_reader.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "phone_upload/text.h"
#include "phone_upload/upload_limits.h"

namespace quillmark {

namespace {

// Comparison is ASCII case-insensitive; the cast to unsigned char keeps tolower defined for bytes
// above 0x7F.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Only visible ASCII bytes that are not separators count; space, control bytes and bytes from 0x7F
// up are rejected.
bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

struct Parameter {
  std::string name;
  std::string value;
};

// The value of a header such as `form-data; name="files"; filename="a.jpg"`: the leading
// token and its parameters. Nothing when the text does not have that shape.
struct HeaderValue {
  std::string main;
  std::vector<Parameter> parameters;
};

// Example: `form-data; name="files"; filename="a.jpg"` gives main "form-data" and the parameters
// name=files and filename=a.jpg. The main token is trimmed but not validated.
std::optional<HeaderValue> parse_header_value(std::string_view text) {
  HeaderValue parsed;
  const std::size_t first = text.find(';');
  parsed.main = std::string(trim(text.substr(0, first)));
  if (first == std::string_view::npos) return parsed;
  std::size_t at = first + 1;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ';')) ++at;
    if (at >= text.size()) break;
    const std::size_t name_start = at;
    while (at < text.size() && is_token_char(text[at])) ++at;
    const std::string_view name = text.substr(name_start, at - name_start);
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // A parameter without "=" fails the whole value.
    if (name.empty() || at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::string value;
    if (at < text.size() && text[at] == '"') {
      ++at;
      bool closed = false;
      while (at < text.size()) {
        const char c = text[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash takes the next byte literally; one at the very end is kept and leaves the
        // quote unclosed.
        if (c == '\\' && at < text.size()) {
          value += text[at++];
        } else {
          value += c;
        }
      }
      if (!closed) return std::nullopt;
    } else {
      const std::size_t value_start = at;
      while (at < text.size() && text[at] != ';') ++at;
      value = std::string(trim(text.substr(value_start, at - value_start)));
    }
    parsed.parameters.push_back({std::string(name), std::move(value)});
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    // After a value only blanks may come before the next ";", so `name="a"x` fails.
    if (at < text.size() && text[at] != ';') return std::nullopt;
  }
  return parsed;
}

// The last parameter of a repeated name wins.
const std::string* find_parameter(const HeaderValue& value, std::string_view name) {
  const std::string* found = nullptr;
  for (const auto& parameter : value.parameters) {
    if (iequals(parameter.name, name)) found = &parameter.value;
  }
  return found;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An extended parameter value (charset'language'percent-encoded), UTF-8 charset only.
std::optional<std::string> decode_extended_value(std::string_view value) {
  // Example: `utf-8''a%20b.jpg` decodes to "a b.jpg"; the charset is matched case-insensitively
  // and the language between the quotes is ignored.
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos || !iequals(value.substr(0, first), "utf-8")) return std::nullopt;
  std::string decoded;
  for (std::size_t at = second + 1; at < value.size(); ++at) {
    if (value[at] == '%') {
      // A "%" needs two hex digits after it, so a value that ends in "%4" fails.
      if (at + 2 >= value.size()) return std::nullopt;
      const int high = hex_value(value[at + 1]);
      const int low = hex_value(value[at + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded += static_cast<char>(high * 16 + low);
      at += 2;
    } else {
      decoded += value[at];
    }
  }
  return decoded;
}

// Invalid UTF-8 drops the value entirely rather than replacing bytes.
std::optional<std::string> utf8_or_nothing(std::optional<std::string> text) {
  if (text && !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// The header block of one part (without its closing blank line), or nothing when a line
// is not a header.
std::optional<MultipartPart> parse_part_headers(std::string_view block) {
  MultipartPart part;
  std::size_t count = 0;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    // Every line, known or not, counts toward MULTIPART_MAX_HEADERS, and a line without a name
    // before its colon fails the block.
    if (colon == std::string_view::npos || colon == 0 || ++count > MULTIPART_MAX_HEADERS) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return std::nullopt;
    const std::string_view value = trim(line.substr(colon + 1));
    if (iequals(name, "content-type")) {
      part.content_type = std::string(value);
    } else if (iequals(name, "content-disposition")) {
      const auto disposition = parse_header_value(value);
      // An unparsable disposition leaves name and filename unset instead of failing the part.
      if (!disposition) continue;
      if (const auto* field = find_parameter(*disposition, "name")) part.name = utf8_or_nothing(*field);
      std::optional<std::string> filename;
      if (const auto* plain = find_parameter(*disposition, "filename")) filename = *plain;
      // filename* replaces filename only when it decodes. UTF-8 is checked after that choice, so a
      // decoded value that is not UTF-8 leaves no filename at all.
      if (const auto* extended = find_parameter(*disposition, "filename*")) {
        if (auto decoded = decode_extended_value(*extended)) filename = std::move(decoded);
      }
      part.filename = utf8_or_nothing(std::move(filename));
    }
  }
  return part;
}

}  // namespace

// Example: `multipart/form-data; boundary=xyz` gives "xyz". An empty boundary is refused, since
// the delimiter would then be just CRLF and "--".
std::optional<std::string> multipart_form_boundary(std::string_view content_type) {
  const auto parsed = parse_header_value(content_type);
  if (!parsed || !iequals(parsed->main, "multipart/form-data")) return std::nullopt;
  const std::string* boundary = find_parameter(*parsed, "boundary");
  if (boundary == nullptr || boundary->empty()) return std::nullopt;
  return *boundary;
}

// With boundary "xyz" the delimiter is "\r\n--xyz", 7 bytes.
MultipartReader::MultipartReader(std::string_view boundary) : delimiter_("\r\n--") {
  delimiter_.append(boundary);
  // A body may begin with its first delimiter; the CRLF in front of it is implied.
  buffer_ = "\r\n";
}

MultipartReader::State MultipartReader::feed(std::string_view bytes, MultipartSink& sink) {
  while (!finished() && !bytes.empty()) {
    // Only the body state may take a block in place; a return of 0 sends the whole rest through
    // the buffer, and step_through then consumes all it can, so the loop ends.
    const std::size_t taken = state_ == State::body ? feed_data_in_place(bytes, sink) : 0;
    if (taken == 0) {
      buffer_.append(bytes);
      step_through(sink);
      break;
    }
    bytes.remove_prefix(taken);
  }
  return state_;
}

// After stepping, the consumed prefix is erased, so between calls buffer_ holds only bytes not yet
// decided.
void MultipartReader::step_through(MultipartSink& sink) {
  while (!finished() && step(sink)) {
  }
  buffer_.erase(0, position_);
  position_ = 0;
}

std::size_t MultipartReader::feed_data_in_place(std::string_view bytes, MultipartSink& sink) {
  const std::string_view carry = std::string_view(buffer_).substr(position_);
  // The in-place path needs a carried tail shorter than the delimiter and a block at least twice
  // its size; with a 7-byte delimiter that means 14 bytes or more.
  if (carry.size() >= delimiter_.size() || bytes.size() < 2 * delimiter_.size()) return 0;
  // A delimiter that begins in the carried tail ends within the block's first bytes.
  std::string joint(carry);
  joint.append(bytes.substr(0, delimiter_.size() - 1));
  // Example: a carried "\r\n-" with a block that begins "-xyz" joins to "\r\n--xyz", found at 0,
  // inside the carry, so the block goes the buffered way.
  const std::size_t in_joint = joint.find(delimiter_);
  if (in_joint != std::string::npos && in_joint < carry.size()) return 0;

  // Empty data is never passed on, and a refusing sink moves the reader to stopped.
  const auto hand_on = [&](std::string_view data) {
    if (data.empty() || sink.part_data(data)) return true;
    state_ = State::stopped;
    return false;
  };
  const bool going = hand_on(carry);
  buffer_.clear();
  position_ = 0;
  // When the sink has stopped, the whole block is reported as taken so that feed's loop ends.
  if (!going) return bytes.size();
  const std::size_t at = bytes.find(delimiter_);
  if (at == std::string_view::npos) {
    // Everything but a tail that could still start the delimiter is data.
    const std::size_t safe_end = bytes.size() - (delimiter_.size() - 1);
    if (hand_on(bytes.substr(0, safe_end))) buffer_.assign(bytes.substr(safe_end));
    return bytes.size();
  }
  if (!hand_on(bytes.substr(0, at))) return bytes.size();
  // The part ends in this block: its delimiter and what can be the next part's head take
  // the buffered way; the next part's data comes back here.
  constexpr std::size_t HEAD_ROOM = 4 + MULTIPART_MAX_PADDING + MULTIPART_MAX_HEADER_BYTES + 4;
  // Bytes past this point go back to feed, which takes them in place again once the next part's
  // headers have put the reader in the body state, or buffers them otherwise.
  const std::size_t buffered = std::min(bytes.size() - at, delimiter_.size() + HEAD_ROOM);
  buffer_.assign(bytes.substr(at, buffered));
  step_through(sink);
  return at + buffered;
}

bool MultipartReader::step(MultipartSink& sink) {
  const std::size_t available = buffer_.size() - position_;
  switch (state_) {
    case State::preamble: {
      // Text before the first delimiter is ignored. Because of the CRLF seeded in front, a body
      // that opens with "--xyz" matches at 0.
      const std::size_t at = buffer_.find(delimiter_, position_);
      if (at == std::string::npos) {
        // When no delimiter is found, only the last delimiter-length-minus-one bytes are kept, in
        // case a delimiter is split across two feeds.
        if (available >= delimiter_.size()) position_ = buffer_.size() - (delimiter_.size() - 1);
        return false;
      }
      position_ = at + delimiter_.size();
      state_ = State::after_delimiter;
      return true;
    }
    case State::after_delimiter: {
      std::size_t at = position_;
      while (at < buffer_.size() && (buffer_[at] == ' ' || buffer_[at] == '\t')) ++at;
      // Blanks after the boundary are allowed up to MULTIPART_MAX_PADDING; more than that is
      // malformed.
      if (at - position_ > MULTIPART_MAX_PADDING) {
        state_ = State::malformed;
        return false;
      }
      if (buffer_.size() - at < 2) return false;
      // The closing "--" counts only right after the boundary, with no blanks before it; whatever
      // follows it is left unread.
      if (buffer_.compare(at, 2, "--") == 0 && at == position_) {
        position_ = at + 2;
        state_ = State::done;
        return false;
      }
      if (buffer_.compare(at, 2, "\r\n") == 0) {
        position_ = at + 2;
        state_ = State::headers;
        return true;
      }
      state_ = State::malformed;
      return false;
    }
    case State::headers: {
      std::string_view block;
      // A CRLF straight away means a part without headers, so parse_part_headers receives an empty
      // block and returns a default part.
      if (available >= 2 && buffer_.compare(position_, 2, "\r\n") == 0) {
        position_ += 2;  // a part without headers
      } else {
        const std::size_t end = buffer_.find("\r\n\r\n", position_);
        if (end == std::string::npos) {
          // Without the blank line, the reader waits until more than MULTIPART_MAX_HEADER_BYTES
          // are pending, then calls the part malformed.
          if (available > MULTIPART_MAX_HEADER_BYTES) state_ = State::malformed;
          return false;
        }
        if (end - position_ > MULTIPART_MAX_HEADER_BYTES) {
          state_ = State::malformed;
          return false;
        }
        block = std::string_view(buffer_).substr(position_, end - position_);
        position_ = end + 4;
      }
      const auto part = parse_part_headers(block);
      if (!part) {
        state_ = State::malformed;
        return false;
      }
      // The body state is set before part_begin so that a refusal can still overwrite it with
      // stopped.
      state_ = State::body;
      if (!sink.part_begin(*part)) {
        state_ = State::stopped;
        return false;
      }
      return true;
    }
    case State::body: {
      const std::size_t at = buffer_.find(delimiter_, position_);
      if (at == std::string::npos) {
        // Everything but a tail that could still start the delimiter is data.
        if (available >= delimiter_.size()) {
          const std::size_t safe_end = buffer_.size() - (delimiter_.size() - 1);
          const std::string_view data = std::string_view(buffer_).substr(position_, safe_end - position_);
          position_ = safe_end;
          // Each pass hands on what is certain to be data, however small, and keeps only the tail
          // that could start a delimiter.
          if (!sink.part_data(data)) state_ = State::stopped;
        }
        return false;
      }
      const std::string_view data = std::string_view(buffer_).substr(position_, at - position_);
      position_ = at + delimiter_.size();
      state_ = State::after_delimiter;
      // The last data before the delimiter goes out before part_end; after_delimiter then decides
      // between another part and the end.
      if ((!data.empty() && !sink.part_data(data)) || !sink.part_end()) {
        state_ = State::stopped;
        return false;
      }
      return true;
    }
    case State::done:
    case State::malformed:
    case State::stopped:
      return false;
  }
  return false;
}

}  // namespace quillmark
