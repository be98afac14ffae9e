// The record of every setting and call, the handlers added per event, and /state.
#include "standin.h"

namespace standin {

Recorded& recorded() {
  static auto* instance = new Recorded{};  // never freed: the window may call in while the process exits
  return *instance;
}

void record_call(const std::string& name) { recorded().calls.push_back(name); }

// Each missing slot is recorded twice: once in not_implemented, and once in calls marked "(not
// implemented)" so it stays in order with the other calls.
void record_not_implemented(const char* interface_name, size_t slot) {
  std::string name = std::string(interface_name) + " slot " + std::to_string(slot);
  recorded().not_implemented.push_back(name);
  recorded().calls.push_back(name + " (not implemented)");
}

HRESULT add_event(const void* owner, const char* event, IUnknown* handler, EventRegistrationToken* token) {
  // A null handler or token returns E_POINTER before any reference is taken or any call is
  // recorded.
  if (handler == nullptr || token == nullptr) return E_POINTER;
  auto& state = recorded();
  // The registration holds its own reference, which remove_event drops.
  IUnknown_AddRef(handler);
  // Tokens count up from 1 and are never reused, even after a handler is removed.
  EventRegistration added{owner, event, handler, state.next_token++};
  token->value = added.token;
  state.events.push_back(added);
  record_call(std::string("add_") + event);
  return S_OK;
}

// A registration matches only when owner, event and token all agree; an unknown token or a second
// remove still returns S_OK and is only recorded.
HRESULT remove_event(const void* owner, const char* event, EventRegistrationToken token) {
  auto& events = recorded().events;
  record_call(std::string("remove_") + event);
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (it->owner == owner && it->event == event && it->token == token.value) {
      IUnknown* handler = it->handler;
      // The entry is erased before the release, so anything the release triggers no longer finds
      // the handler in the list.
      events.erase(it);
      IUnknown_Release(handler);
      return S_OK;
    }
  }
  return S_OK;
}

int raise_event(const void* owner, const char* event, void* sender, void* args) {
  // A handler may add or remove handlers; the ones present when the event began run.
  std::vector<IUnknown*> handlers;
  for (const auto& registration : recorded().events) {
    if (registration.owner == owner && registration.event == event) {
      // Handlers are collected and AddRef'd first, so one removed during the event still lives
      // until its own Invoke returns.
      IUnknown_AddRef(registration.handler);
      handlers.push_back(registration.handler);
    }
  }
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, void*, void*);
  for (IUnknown* handler : handlers) {
    // Every event handler of the header is IUnknown with one Invoke(sender, args) after it.
    auto invoke = reinterpret_cast<Invoke>((*reinterpret_cast<void***>(handler))[3]);
    invoke(handler, sender, args);
    IUnknown_Release(handler);
  }
  // The count is of handlers called, not of handlers that succeeded.
  return static_cast<int>(handlers.size());
}

// No reference is taken here; the caller must hold the handler across the call.
void invoke_completion(IUnknown* handler, HRESULT result, void* value) {
  using Invoke = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, HRESULT, void*);
  auto invoke = reinterpret_cast<Invoke>((*reinterpret_cast<void***>(handler))[3]);
  invoke(handler, result, value);
}

json window_json(HWND window) {
  json out = json::object();
  if (window == nullptr || !IsWindow(window)) return out;
  RECT client{};
  RECT outer{};
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  wchar_t title[512] = L"";
  // Titles longer than 511 characters are cut to fit the buffer.
  GetWindowTextW(window, title, 512);
  out["client_width"] = client.right - client.left;
  out["client_height"] = client.bottom - client.top;
  out["outer_width"] = outer.right - outer.left;
  out["outer_height"] = outer.bottom - outer.top;
  out["dpi"] = GetDpiForWindow(window);
  out["title"] = utf8(title);
  out["visible"] = IsWindowVisible(window) != FALSE;
  out["maximized"] = IsZoomed(window) != FALSE;
  out["iconic"] = IsIconic(window) != FALSE;
  // The window itself is compared, so focus in a child control reads as not focused.
  out["foreground"] = GetForegroundWindow() == window;
  out["focused"] = GetFocus() == window;
  out["outer"] = json::array({outer.left, outer.top, outer.right, outer.bottom});
  out["client"] = json::array({client.left, client.top, client.right, client.bottom});
  return out;
}

namespace {

// The UI thread's top-level windows: the window, and any message box it shows.
json thread_windows() {
  json out = json::array();
  // Only the calling thread's windows are listed, so the list shows the UI thread's windows only
  // when state_json runs on that thread.
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t type[256] = L"";
        wchar_t title[512] = L"";
        wchar_t text[4096] = L"";
        GetClassNameW(window, type, 256);
        GetWindowTextW(window, title, 512);
        // A message box's text is its static control 0xFFFF.
        if (std::wstring(type) == L"#32770") GetDlgItemTextW(window, 0xFFFF, text, 4096);
        reinterpret_cast<json*>(found)->push_back({{"window", reinterpret_cast<uintptr_t>(window)},
                                                   {"class", utf8(type)},
                                                   {"title", utf8(title)},
                                                   {"text", utf8(text)},
                                                   {"visible", IsWindowVisible(window) != FALSE}});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

}  // namespace

json state_json() {
  const auto& state = recorded();
  json events = json::object();
  for (const auto& registration : state.events) {
    // Handlers are counted per event name across all owners; for example, two NavigationStarting
    // handlers give "NavigationStarting": 2.
    events[registration.event] = events.value(registration.event, 0) + 1;
  }
  json filters = json::array();
  for (const auto& filter : state.filters) {
    filters.push_back({{"uri", utf8(filter.uri.c_str())}, {"context", static_cast<int>(filter.context)}});
  }
  // "held" stays empty once held_completion has been taken, even though `held` still holds the
  // name.
  return {{"version", "0.0.0.0 stand-in"},
          {"environment", state.environment},
          {"controller", state.controller},
          {"controller_calls", state.controller_calls},
          {"controllers_created", state.controllers_created},
          {"settings", state.settings},
          {"scripts", state.scripts},
          {"navigations", state.navigations},
          {"navigation_results", state.navigation_results},
          {"web_messages", state.web_messages},
          {"reloads", state.reloads},
          {"render_exits", state.render_exits},
          {"filters", filters},
          {"events", events},
          {"calls", state.calls},
          {"not_implemented", state.not_implemented},
          {"held", state.held_completion ? state.held : ""},
          {"window", window_json(state.parent_window)},
          {"thread_windows", thread_windows()}};
}

}  // namespace standin
