/*
 * Attaches a ring-buffer sink to the phone upload logger for as long as a LogCapture lives and
 * removes it again in the destructor. lines() returns the retained messages as level, logger name
 * and text, without their line endings. Copying is deleted so the one sink is never removed twice.
 */
#pragma once
// Collects what the upload server's logger emits while a test runs.
#include <spdlog/sinks/ringbuffer_sink.h>

#include <memory>
#include <string>
#include <vector>

#include "phone_upload/upload_log.h"

namespace quillmark::testing {

class LogCapture {
 public:
  // Keeps only the most recent 64 formatted lines; older ones are dropped.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    sink_->set_pattern("%l %n %v");
    phone_upload_logger()->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = phone_upload_logger()->sinks();
    std::erase(sinks, sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    auto lines = sink_->last_formatted();
    for (auto& line : lines) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return lines;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace quillmark::testing
