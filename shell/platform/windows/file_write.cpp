// Durable writes on Windows: FlushFileBuffers before the handle closes, and a rename that
// replaces the target and is written through before it returns. Only Windows builds
// compile this file.
#ifndef _WIN32
#error "file_write.cpp is the Windows adapter; other platforms do not build it"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "shell/file_write.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace shell {

namespace {

std::string last_error_text() {
  const DWORD code = GetLastError();
  char* message = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string text = message != nullptr ? message : "system error";
  LocalFree(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

Status write_handle(const std::filesystem::path& path, std::string_view bytes, DWORD disposition, bool append) {
  HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, 0, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_error_text());
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      auto text = last_error_text();
      CloseHandle(file);
      return fail(text);
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) {
    auto text = last_error_text();
    CloseHandle(file);
    return fail(text);
  }
  CloseHandle(file);
  return success();
}

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append) {
  return write_handle(path, bytes, append ? OPEN_ALWAYS : CREATE_ALWAYS, append);
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = target;
  temporary += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  auto written = write_handle(temporary, bytes, CREATE_NEW, false);
  if (!written) {
    DeleteFileW(temporary.c_str());
    return written;
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    auto text = last_error_text();
    DeleteFileW(temporary.c_str());
    return fail(text);
  }
  return success();
}

Result<StreamedFileWriter> StreamedFileWriter::create_new(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_error_text());
  return StreamedFileWriter(reinterpret_cast<std::intptr_t>(file));
}

Status StreamedFileWriter::write(std::string_view bytes) {
  if (handle_ == -1) return fail("The handle is invalid. (os error 6)");
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail(last_error_text());
    bytes.remove_prefix(written);
  }
  return success();
}

Status StreamedFileWriter::close() {
  if (handle_ == -1) return success();
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  if (!CloseHandle(file)) return fail(last_error_text());
  return success();
}

}  // namespace shell
