#include "shell/thread_with_stack.h"

#include "platform/windows/win32.h"

namespace shell {

namespace {

struct ThreadJob {
  std::wstring name;
  const std::function<void()>* job;
};

// Looked up rather than linked: Windows before 10 (1607) has no thread names, and the
// name only helps a debugger, so such a system runs the thread unnamed.
void name_current_thread(const std::wstring& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set_description != nullptr) set_description(GetCurrentThread(), name.c_str());
}

DWORD WINAPI run_job(LPVOID argument) {
  const auto& job = *static_cast<ThreadJob*>(argument);
  name_current_thread(job.name);
  (*job.job)();
  return 0;
}

}  // namespace

Status run_on_thread_with_stack(const char* name, std::size_t stack_bytes, const std::function<void()>& job) {
  ThreadJob thread_job{platform::wide_from_utf8(name), &job};
  // Without STACK_SIZE_PARAM_IS_A_RESERVATION the size is only what is committed at
  // the start, and the reservation stays the executable's default (1 MiB).
  HANDLE thread = CreateThread(nullptr, stack_bytes, run_job, &thread_job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(platform::last_win32_error_text());
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return success();
}

}  // namespace shell
