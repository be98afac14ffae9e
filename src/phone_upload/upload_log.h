#pragma once
// The upload server's logger, target "app_lib::phone_upload". It has no sink of its own,
// so its events go nowhere unless someone attaches one.
#include <spdlog/logger.h>

#include <memory>

namespace quillmark {

inline constexpr const char* PHONE_UPLOAD_LOG_TARGET = "app_lib::phone_upload";

std::shared_ptr<spdlog::logger> phone_upload_logger();

}  // namespace quillmark
