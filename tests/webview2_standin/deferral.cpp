// An event's deferral: the window completes it on the UI thread, the control server
// waits for that on its own thread.
#include <atomic>

#include "standin.h"

namespace standin {

struct DeferralState : ComObject {
  HANDLE completed_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> completed{false};
  ~DeferralState() { CloseHandle(completed_event); }
};

namespace {

const ICoreWebView2DeferralVtbl deferral_table = [] {
  auto table = make_table<ICoreWebView2Deferral>();
  table.Complete = [](ICoreWebView2Deferral* pointer) -> HRESULT {
    auto* self = self_of<DeferralState>(pointer);
    record_call("ICoreWebView2Deferral::Complete");
    if (self->completed.exchange(true)) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    SetEvent(self->completed_event);
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> deferral_interfaces{&IID_ICoreWebView2Deferral};

// Long enough for a slow machine's worker commands; a test waits for less.
constexpr DWORD deferral_wait_ms = 60000;

}  // namespace

ICoreWebView2Deferral* make_deferral(DeferralState** state) {
  auto* deferral = make_object<DeferralState>(&deferral_table, "ICoreWebView2Deferral", deferral_interfaces);
  *state = deferral;
  return as<ICoreWebView2Deferral>(deferral);
}

bool deferral_pending(const DeferralState* state) { return state != nullptr && !state->completed; }

bool wait_for_deferral(DeferralState* state, DWORD milliseconds) {
  return WaitForSingleObject(state->completed_event, milliseconds) == WAIT_OBJECT_0;
}

void wait_for_deferral_then(DeferralState* state, ICoreWebView2Deferral* held, const std::function<void()>& read) {
  if (state != nullptr) wait_for_deferral(state, deferral_wait_ms);
  run_on_ui([&] {
    release_if(held);
    read();
  });
}

}  // namespace standin
