// Events the test raises through the control server, with args as the runtime hands
// them to the window: NavigationStarting (and the frame's), NewWindowRequested and
// ProcessFailed (ContextMenuRequested: context_menu.cpp).
#include "standin.h"

namespace standin {

namespace {

// ---- navigation starting

struct NavigationArgs : ComObject {
  std::wstring uri;
  BOOL user_initiated = FALSE;
  // A handler sets this through put_Cancel, and navigation_cancelled reads it after all handlers
  // have run.
  BOOL cancel = FALSE;
  // The id is set on each raise from next_navigation_id, so ids start at 1 and never repeat within
  // the process.
  UINT64 id = 0;
};
using NavArgs = ICoreWebView2NavigationStartingEventArgs3;

const ICoreWebView2NavigationStartingEventArgs3Vtbl navigation_table = [] {
  auto table = make_table<NavArgs>();
  table.get_Uri = [](NavArgs* pointer, LPWSTR* uri) -> HRESULT {
    if (uri == nullptr) return E_POINTER;
    *uri = co_text(self_of<NavigationArgs>(pointer)->uri);
    return S_OK;
  };
  table.get_IsUserInitiated = [](NavArgs* pointer, BOOL* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<NavigationArgs>(pointer)->user_initiated;
    return S_OK;
  };
  // Redirects are never simulated, so this always reports FALSE.
  table.get_IsRedirected = [](NavArgs*, BOOL* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = FALSE;
    return S_OK;
  };
  table.get_Cancel = [](NavArgs* pointer, BOOL* cancel) -> HRESULT {
    if (cancel == nullptr) return E_POINTER;
    *cancel = self_of<NavigationArgs>(pointer)->cancel;
    return S_OK;
  };
  table.put_Cancel = [](NavArgs* pointer, BOOL cancel) -> HRESULT {
    // All handlers share one args object, so the last value written by put_Cancel decides the
    // result.
    self_of<NavigationArgs>(pointer)->cancel = cancel;
    record_call("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    return S_OK;
  };
  table.get_NavigationId = [](NavArgs* pointer, UINT64* id) -> HRESULT {
    if (id == nullptr) return E_POINTER;
    *id = self_of<NavigationArgs>(pointer)->id;
    return S_OK;
  };
  // Every navigation is reported as a new document.
  table.get_NavigationKind = [](NavArgs*, COREWEBVIEW2_NAVIGATION_KIND* kind) -> HRESULT {
    if (kind == nullptr) return E_POINTER;
    *kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 3> navigation_interfaces{&IID_ICoreWebView2NavigationStartingEventArgs,
                                                          &IID_ICoreWebView2NavigationStartingEventArgs2,
                                                          &IID_ICoreWebView2NavigationStartingEventArgs3};

// ---- new window

struct NewWindowArgs : ComObject {
  std::wstring uri;
  // This defaults to TRUE, but raise_new_window overwrites it with the request's value.
  BOOL user_initiated = TRUE;
  BOOL handled = FALSE;
  // put_NewWindow keeps its own reference here, and the destructor releases it.
  ICoreWebView2* new_window = nullptr;
  ICoreWebView2Deferral* deferral = nullptr;
  // make_deferral fills this on the first GetDeferral call; it stays null when the window took no
  // deferral.
  DeferralState* deferral_state = nullptr;
  ~NewWindowArgs() {
    release_if(new_window);
    release_if(deferral);
  }
};
using WinArgs = ICoreWebView2NewWindowRequestedEventArgs3;

const ICoreWebView2NewWindowRequestedEventArgs3Vtbl new_window_table = [] {
  auto table = make_table<WinArgs>();
  table.get_Uri = [](WinArgs* pointer, LPWSTR* uri) -> HRESULT {
    if (uri == nullptr) return E_POINTER;
    *uri = co_text(self_of<NewWindowArgs>(pointer)->uri);
    return S_OK;
  };
  table.put_NewWindow = [](WinArgs* pointer, ICoreWebView2* web_view) -> HRESULT {
    auto* self = self_of<NewWindowArgs>(pointer);
    // The new view is AddRef'd before the old one is released, so setting the same web view twice
    // cannot drop its last reference.
    add_ref_if(web_view);
    release_if(self->new_window);
    self->new_window = web_view;
    record_call("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
    return S_OK;
  };
  // The caller receives a new reference, or null when no window set a new web view.
  table.get_NewWindow = [](WinArgs* pointer, ICoreWebView2** web_view) -> HRESULT {
    if (web_view == nullptr) return E_POINTER;
    *web_view = self_of<NewWindowArgs>(pointer)->new_window;
    add_ref_if(*web_view);
    return S_OK;
  };
  table.put_Handled = [](WinArgs* pointer, BOOL handled) -> HRESULT {
    self_of<NewWindowArgs>(pointer)->handled = handled;
    record_call("ICoreWebView2NewWindowRequestedEventArgs::put_Handled");
    return S_OK;
  };
  table.get_Handled = [](WinArgs* pointer, BOOL* handled) -> HRESULT {
    if (handled == nullptr) return E_POINTER;
    *handled = self_of<NewWindowArgs>(pointer)->handled;
    return S_OK;
  };
  table.get_IsUserInitiated = [](WinArgs* pointer, BOOL* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<NewWindowArgs>(pointer)->user_initiated;
    return S_OK;
  };
  table.GetDeferral = [](WinArgs* pointer, ICoreWebView2Deferral** deferral) -> HRESULT {
    if (deferral == nullptr) return E_POINTER;
    auto* self = self_of<NewWindowArgs>(pointer);
    // Only one deferral exists per args object; repeated calls return the same deferral, each time
    // with a new reference.
    if (self->deferral == nullptr) self->deferral = make_deferral(&self->deferral_state);
    add_ref_if(self->deferral);
    *deferral = self->deferral;
    return S_OK;
  };
  table.get_Name = [](WinArgs*, LPWSTR* name) -> HRESULT {
    if (name == nullptr) return E_POINTER;
    *name = co_text(L"");
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 3> new_window_interfaces{&IID_ICoreWebView2NewWindowRequestedEventArgs,
                                                          &IID_ICoreWebView2NewWindowRequestedEventArgs2,
                                                          &IID_ICoreWebView2NewWindowRequestedEventArgs3};

// ---- process failed

struct FailedArgs : ComObject {
  // With these defaults a raise is a crashed render-process exit with exit code 1; raise_failure
  // changes only the kind, and the reason only for an unresponsive render process.
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  int exit_code = 1;
};
using FailArgs = ICoreWebView2ProcessFailedEventArgs3;

const ICoreWebView2ProcessFailedEventArgs3Vtbl failed_table = [] {
  auto table = make_table<FailArgs>();
  table.get_ProcessFailedKind = [](FailArgs* p, COREWEBVIEW2_PROCESS_FAILED_KIND* v) {
    return give(v, self_of<FailedArgs>(p)->kind);
  };
  table.get_Reason = [](FailArgs* p, COREWEBVIEW2_PROCESS_FAILED_REASON* v) {
    return give(v, self_of<FailedArgs>(p)->reason);
  };
  table.get_ExitCode = [](FailArgs* p, int* v) { return give(v, self_of<FailedArgs>(p)->exit_code); };
  table.get_ProcessDescription = [](FailArgs*, LPWSTR* v) { return give_text(v, L""); };
  // No frame infos are given: the getter always hands out null.
  table.get_FrameInfosForFailedProcess = [](FailArgs*, ICoreWebView2FrameInfoCollection** v) {
    return give<ICoreWebView2FrameInfoCollection*>(v, nullptr);
  };
  table.get_FailureSourceModulePath = [](FailArgs*, LPWSTR* v) { return give_text(v, L""); };
  return table;
}();
constexpr std::array<const IID*, 3> failed_interfaces{&IID_ICoreWebView2ProcessFailedEventArgs,
                                                      &IID_ICoreWebView2ProcessFailedEventArgs2,
                                                      &IID_ICoreWebView2ProcessFailedEventArgs3};

// One counter serves NavigationStarting, FrameNavigationStarting and navigate_web_view alike.
UINT64 next_navigation_id = 1;

}  // namespace

bool navigation_cancelled(ICoreWebView2* web_view, const std::wstring& uri, bool user_initiated, bool frame) {
  // Each raise builds fresh args, so a cancel from an earlier navigation never carries over.
  auto* args = make_object<NavigationArgs>(&navigation_table, "ICoreWebView2NavigationStartingEventArgs3",
                                           navigation_interfaces);
  args->uri = uri;
  args->user_initiated = user_initiated ? TRUE : FALSE;
  args->id = next_navigation_id++;
  raise_event(web_view, frame ? "FrameNavigationStarting" : "NavigationStarting", web_view, as<NavArgs>(args));
  // The cancel flag is read before release_object, which may free the args.
  bool cancelled = args->cancel != FALSE;
  release_object(args);
  return cancelled;
}

void navigate_web_view(ICoreWebView2* web_view, const std::wstring& uri) {
  // This reference keeps the web view alive until the posted navigation runs, and the posted work
  // releases it at its end.
  add_ref_if(web_view);
  post_to_ui([web_view, uri] {
    // A Navigate from the program is reported as not user-initiated and as a main-frame
    // navigation.
    bool cancelled = navigation_cancelled(web_view, uri, false, false);
    // Every Navigate is recorded, whether or not a handler cancelled it.
    recorded().navigation_results.push_back({{"uri", utf8(uri.c_str())}, {"cancelled", cancelled}});
    // The source changes only when no handler left Cancel set.
    if (!cancelled) set_web_view_source(web_view, uri);
    release_if(web_view);
  });
}

json raise_navigation_starting(const json& given) {
  // at() throws when "uri" is missing; "user_initiated" defaults to true and "frame" to false.
  std::wstring uri = wide(given.at("uri").get<std::string>());
  bool user_initiated = given.value("user_initiated", true);
  bool frame = given.value("frame", false);
  // The reply stays this error when the UI thread finds no web view yet.
  json reply = no_web_view_yet();
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    if (web_view == nullptr) return;
    reply = {{"cancelled", navigation_cancelled(web_view, uri, user_initiated, frame)}};
  });
  return reply;
}

json raise_new_window(const json& given) {
  std::wstring uri = wide(given.at("uri").get<std::string>());
  bool user_initiated = given.value("user_initiated", true);
  NewWindowArgs* args = nullptr;
  DeferralState* deferral = nullptr;
  ICoreWebView2Deferral* held = nullptr;
  int controllers_before = 0;
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    if (web_view == nullptr) return;
    // This snapshot makes the reply count only controllers created during this request; for
    // example, 1 before and 2 after gives controllers_created 1.
    controllers_before = recorded().controllers_created;
    args = make_object<NewWindowArgs>(&new_window_table, "ICoreWebView2NewWindowRequestedEventArgs3",
                                      new_window_interfaces);
    args->uri = uri;
    args->user_initiated = user_initiated ? TRUE : FALSE;
    raise_event(web_view, "NewWindowRequested", web_view, as<WinArgs>(args));
    // The server waits only for a deferral that the window took and has not yet completed; the
    // extra reference keeps that deferral alive for the whole wait.
    if (deferral_pending(args->deferral_state)) {
      deferral = args->deferral_state;
      held = args->deferral;
      add_ref_if(held);
    }
  });
  // A null args here means the UI thread found no web view, so no event was raised.
  if (args == nullptr) return no_web_view_yet();
  json reply;
  // handled and new_window are read only after the deferral completes, so values the window sets
  // late are included in the reply.
  wait_for_deferral_then(deferral, held, [&] {
    reply = {{"handled", args->handled != FALSE},
             {"new_window", args->new_window != nullptr},
             {"controllers_created", recorded().controllers_created - controllers_before}};
    // The args are released inside `read`, after the reply has been built from them.
    release_object(args);
  });
  return reply;
}

namespace {

int raise_failure(ICoreWebView2* web_view, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  auto* args = make_object<FailedArgs>(&failed_table, "ICoreWebView2ProcessFailedEventArgs3", failed_interfaces);
  args->kind = kind;
  // Only an unresponsive render process changes the reason; every other kind keeps CRASHED.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
    args->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE;
  }
  // render_exits counts each raised render exit, including the repeats from
  // render_process_reloaded, even when no handler is registered.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) ++recorded().render_exits;
  // The number of ProcessFailed handlers called is returned and becomes "handlers" in the reply.
  int handlers = raise_event(web_view, "ProcessFailed", web_view, as<FailArgs>(args));
  release_object(args);
  return handlers;
}

}  // namespace

json raise_process_failed(const json& given) {
  static const std::vector<std::pair<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>> kinds{
      {"browser_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render_process_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame_render_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox_helper_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"unknown_process_exited", COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}};
  // A missing "kind" means render_process_exited; the name is looked up linearly among the eight
  // known kinds.
  std::string name = given.value("kind", "render_process_exited");
  auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& kind) { return kind.first == name; });
  // An unknown name returns an error without touching the UI thread.
  if (found == kinds.end()) return {{"error", "unknown process failure kind: " + name}};
  json reply = no_web_view_yet();
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    if (web_view == nullptr) return;
    // Only a render exit sets or clears keeps_exiting; raising any other kind leaves the flag as
    // it was.
    if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      recorded().render_keeps_exiting = given.value("keeps_exiting", false);
    }
    reply = {{"ok", true}, {"handlers", raise_failure(web_view, found->second)}};
  });
  return reply;
}

void render_process_reloaded(ICoreWebView2* web_view) {
  // This does nothing unless an earlier render exit was raised with keeps_exiting.
  if (!recorded().render_keeps_exiting) return;
  add_ref_if(web_view);
  // As the runtime raises events: from the message loop, never inside the call.
  post_to_ui([web_view] {
    // The flag is checked again when the work runs, because a later render exit raised without
    // keeps_exiting may have cleared it in the meantime.
    if (recorded().render_keeps_exiting)
      raise_failure(web_view, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    release_if(web_view);
  });
}

}  // namespace standin
