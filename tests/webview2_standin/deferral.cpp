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

}  // namespace standin
