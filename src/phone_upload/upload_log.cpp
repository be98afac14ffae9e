/*
 * Returns one logger for the upload target: one already registered under that name, or else a new
 * info-level one registered there.
 */
#include "phone_upload/upload_log.h"

#include <spdlog/spdlog.h>

namespace quillmark {

std::shared_ptr<spdlog::logger> phone_upload_logger() {
  static const std::shared_ptr<spdlog::logger> logger = [] {
    if (auto existing = spdlog::get(PHONE_UPLOAD_LOG_TARGET)) return existing;
    auto created = std::make_shared<spdlog::logger>(PHONE_UPLOAD_LOG_TARGET);
    created->set_level(spdlog::level::info);
    spdlog::register_logger(created);
    return created;
  }();
  return logger;
}

}  // namespace quillmark
