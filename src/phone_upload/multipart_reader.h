#pragma once
// A push parser for multipart/form-data bodies that streams each part's data, so that a
// caller can judge every part (count, name, size) as it arrives and stop at once.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// The boundary parameter of a multipart/form-data content type; nothing for any other
// type or when the parameter is missing, empty or malformed.
std::optional<std::string> multipart_form_boundary(std::string_view content_type);

struct MultipartPart {
  std::optional<std::string> name;
  std::optional<std::string> filename;  // absent when missing or not valid UTF-8
  std::string content_type;
};

class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  // Each answers false to stop reading.
  virtual bool part_begin(const MultipartPart& part) = 0;
  virtual bool part_data(std::string_view bytes) = 0;
  virtual bool part_end() = 0;
};

class MultipartReader {
 public:
  enum class State {
    preamble,         // before the first delimiter
    after_delimiter,  // deciding between another part and the end
    headers,          // inside a part's header block
    body,             // inside a part's data
    done,             // the closing delimiter was read; the rest is epilogue
    malformed,
    stopped,  // the sink asked to stop
  };

  explicit MultipartReader(std::string_view boundary);

  // Takes the next bytes of the body. Once the state is done, malformed or stopped, further
  // bytes are ignored.
  State feed(std::string_view bytes, MultipartSink& sink);

  State state() const { return state_; }

 private:
  bool finished() const { return state_ == State::done || state_ == State::malformed || state_ == State::stopped; }
  // Steps through the buffered bytes; false when more bytes are needed.
  bool step(MultipartSink& sink);
  // Steps as far as the buffered bytes go, then drops what was consumed.
  void step_through(MultipartSink& sink);
  // Inside a part's data, hands the bulk of a block on where it lies instead of copying it
  // into the buffer first. Answers how many bytes it took; 0 when the block must be buffered.
  std::size_t feed_data_in_place(std::string_view bytes, MultipartSink& sink);

  std::string delimiter_;  // CRLF "--" boundary
  std::string buffer_;     // bytes not yet consumed
  std::size_t position_ = 0;
  State state_ = State::preamble;
};

}  // namespace quillmark
