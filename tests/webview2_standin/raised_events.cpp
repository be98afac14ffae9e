// Events the test raises through the control server, with args as the runtime hands
// them to the window: NavigationStarting (and the frame's), NewWindowRequested,
// ContextMenuRequested and ProcessFailed.
#include "standin.h"

namespace standin {

namespace {

constexpr DWORD deferral_wait_ms = 60000;

// ---- navigation starting

struct NavigationArgs : ComObject {
  std::wstring uri;
  BOOL user_initiated = FALSE;
  BOOL cancel = FALSE;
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
    self_of<NavigationArgs>(pointer)->cancel = cancel;
    record_call("ICoreWebView2NavigationStartingEventArgs::put_Cancel");
    return S_OK;
  };
  table.get_NavigationId = [](NavArgs* pointer, UINT64* id) -> HRESULT {
    if (id == nullptr) return E_POINTER;
    *id = self_of<NavigationArgs>(pointer)->id;
    return S_OK;
  };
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
  BOOL user_initiated = TRUE;
  BOOL handled = FALSE;
  ICoreWebView2* new_window = nullptr;
  ICoreWebView2Deferral* deferral = nullptr;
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
    add_ref_if(web_view);
    release_if(self->new_window);
    self->new_window = web_view;
    record_call("ICoreWebView2NewWindowRequestedEventArgs::put_NewWindow");
    return S_OK;
  };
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

// ---- context menu

struct MenuItem : ComObject {
  std::wstring name;
  std::wstring label;
  INT32 command_id = 0;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  BOOL enabled = TRUE;
  BOOL checked = FALSE;
};
using Item = ICoreWebView2ContextMenuItem;

const ICoreWebView2ContextMenuItemVtbl item_table = [] {
  auto table = make_table<Item>();
  table.get_Name = [](Item* pointer, LPWSTR* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = co_text(self_of<MenuItem>(pointer)->name);
    return S_OK;
  };
  table.get_Label = [](Item* pointer, LPWSTR* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = co_text(self_of<MenuItem>(pointer)->label);
    return S_OK;
  };
  table.get_CommandId = [](Item* pointer, INT32* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<MenuItem>(pointer)->command_id;
    return S_OK;
  };
  table.get_ShortcutKeyDescription = [](Item*, LPWSTR* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = co_text(L"");
    return S_OK;
  };
  table.get_Kind = [](Item* pointer, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<MenuItem>(pointer)->kind;
    return S_OK;
  };
  table.put_IsEnabled = [](Item* pointer, BOOL value) -> HRESULT {
    self_of<MenuItem>(pointer)->enabled = value;
    return S_OK;
  };
  table.get_IsEnabled = [](Item* pointer, BOOL* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<MenuItem>(pointer)->enabled;
    return S_OK;
  };
  table.put_IsChecked = [](Item* pointer, BOOL value) -> HRESULT {
    self_of<MenuItem>(pointer)->checked = value;
    return S_OK;
  };
  table.get_IsChecked = [](Item* pointer, BOOL* value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = self_of<MenuItem>(pointer)->checked;
    return S_OK;
  };
  table.get_Children = [](Item*, ICoreWebView2ContextMenuItemCollection** value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;  // no submenus among the raised items
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> item_interfaces{&IID_ICoreWebView2ContextMenuItem};

struct MenuItems : ComObject {
  std::vector<MenuItem*> items;
  ~MenuItems() {
    for (auto* item : items) release_object(item);
  }
};
using Items = ICoreWebView2ContextMenuItemCollection;

const ICoreWebView2ContextMenuItemCollectionVtbl items_table = [] {
  auto table = make_table<Items>();
  table.get_Count = [](Items* pointer, UINT32* count) -> HRESULT {
    if (count == nullptr) return E_POINTER;
    *count = static_cast<UINT32>(self_of<MenuItems>(pointer)->items.size());
    return S_OK;
  };
  table.GetValueAtIndex = [](Items* pointer, UINT32 index, Item** item) -> HRESULT {
    if (item == nullptr) return E_POINTER;
    auto& items = self_of<MenuItems>(pointer)->items;
    if (index >= items.size()) return E_INVALIDARG;
    add_ref_object(items[index]);
    *item = as<Item>(items[index]);
    return S_OK;
  };
  table.RemoveValueAtIndex = [](Items* pointer, UINT32 index) -> HRESULT {
    auto& items = self_of<MenuItems>(pointer)->items;
    if (index >= items.size()) return E_INVALIDARG;
    record_call("ICoreWebView2ContextMenuItemCollection::RemoveValueAtIndex " + utf8(items[index]->name.c_str()));
    release_object(items[index]);
    items.erase(items.begin() + index);
    return S_OK;
  };
  table.InsertValueAtIndex = [](Items* pointer, UINT32 index, Item* item) -> HRESULT {
    auto& items = self_of<MenuItems>(pointer)->items;
    if (item == nullptr || index > items.size()) return E_INVALIDARG;
    if (reinterpret_cast<ComObject*>(item)->table != &item_table) return E_INVALIDARG;
    add_ref_object(self_of<MenuItem>(item));
    items.insert(items.begin() + index, self_of<MenuItem>(item));
    record_call("ICoreWebView2ContextMenuItemCollection::InsertValueAtIndex");
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> items_interfaces{&IID_ICoreWebView2ContextMenuItemCollection};

struct MenuTarget : ComObject {
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  BOOL editable = FALSE;
  std::wstring page_uri;
  std::wstring link_uri;
  std::wstring selection;
};
using Target = ICoreWebView2ContextMenuTarget;

template <class Value>
HRESULT give(Value* out, Value value) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}
HRESULT give_text(LPWSTR* out, const std::wstring& value) {
  if (out == nullptr) return E_POINTER;
  *out = co_text(value);
  return S_OK;
}

const ICoreWebView2ContextMenuTargetVtbl target_table = [] {
  auto table = make_table<Target>();
  table.get_Kind = [](Target* p, COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* v) {
    return give(v, self_of<MenuTarget>(p)->kind);
  };
  table.get_IsEditable = [](Target* p, BOOL* v) { return give(v, self_of<MenuTarget>(p)->editable); };
  table.get_IsRequestedForMainFrame = [](Target*, BOOL* v) { return give<BOOL>(v, TRUE); };
  table.get_PageUri = [](Target* p, LPWSTR* v) { return give_text(v, self_of<MenuTarget>(p)->page_uri); };
  table.get_FrameUri = [](Target* p, LPWSTR* v) { return give_text(v, self_of<MenuTarget>(p)->page_uri); };
  table.get_HasLinkUri = [](Target* p, BOOL* v) { return give<BOOL>(v, !self_of<MenuTarget>(p)->link_uri.empty()); };
  table.get_LinkUri = [](Target* p, LPWSTR* v) { return give_text(v, self_of<MenuTarget>(p)->link_uri); };
  table.get_HasLinkText = [](Target* p, BOOL* v) { return give<BOOL>(v, !self_of<MenuTarget>(p)->link_uri.empty()); };
  table.get_LinkText = [](Target* p, LPWSTR* v) { return give_text(v, self_of<MenuTarget>(p)->link_uri); };
  table.get_HasSourceUri = [](Target*, BOOL* v) { return give<BOOL>(v, FALSE); };
  table.get_SourceUri = [](Target*, LPWSTR* v) { return give_text(v, L""); };
  table.get_HasSelection = [](Target* p, BOOL* v) { return give<BOOL>(v, !self_of<MenuTarget>(p)->selection.empty()); };
  table.get_SelectionText = [](Target* p, LPWSTR* v) { return give_text(v, self_of<MenuTarget>(p)->selection); };
  return table;
}();
constexpr std::array<const IID*, 1> target_interfaces{&IID_ICoreWebView2ContextMenuTarget};

struct MenuArgs : ComObject {
  MenuItems* items = nullptr;
  MenuTarget* target = nullptr;
  INT32 selected = -1;
  BOOL handled = FALSE;
  ICoreWebView2Deferral* deferral = nullptr;
  DeferralState* deferral_state = nullptr;
  ~MenuArgs() {
    release_object(items);
    release_object(target);
    release_if(deferral);
  }
};
using CtxArgs = ICoreWebView2ContextMenuRequestedEventArgs;

const ICoreWebView2ContextMenuRequestedEventArgsVtbl menu_args_table = [] {
  auto table = make_table<CtxArgs>();
  table.get_MenuItems = [](CtxArgs* pointer, Items** items) -> HRESULT {
    if (items == nullptr) return E_POINTER;
    auto* self = self_of<MenuArgs>(pointer);
    add_ref_object(self->items);
    *items = as<Items>(self->items);
    return S_OK;
  };
  table.get_ContextMenuTarget = [](CtxArgs* pointer, Target** target) -> HRESULT {
    if (target == nullptr) return E_POINTER;
    auto* self = self_of<MenuArgs>(pointer);
    add_ref_object(self->target);
    *target = as<Target>(self->target);
    return S_OK;
  };
  table.get_Location = [](CtxArgs*, POINT* point) { return give(point, POINT{100, 100}); };
  table.put_SelectedCommandId = [](CtxArgs* pointer, INT32 id) -> HRESULT {
    self_of<MenuArgs>(pointer)->selected = id;
    return S_OK;
  };
  table.get_SelectedCommandId = [](CtxArgs* pointer, INT32* id) {
    return give(id, self_of<MenuArgs>(pointer)->selected);
  };
  table.put_Handled = [](CtxArgs* pointer, BOOL handled) -> HRESULT {
    self_of<MenuArgs>(pointer)->handled = handled;
    record_call("ICoreWebView2ContextMenuRequestedEventArgs::put_Handled");
    return S_OK;
  };
  table.get_Handled = [](CtxArgs* pointer, BOOL* handled) {
    return give(handled, self_of<MenuArgs>(pointer)->handled);
  };
  table.GetDeferral = [](CtxArgs* pointer, ICoreWebView2Deferral** deferral) -> HRESULT {
    if (deferral == nullptr) return E_POINTER;
    auto* self = self_of<MenuArgs>(pointer);
    if (self->deferral == nullptr) self->deferral = make_deferral(&self->deferral_state);
    add_ref_if(self->deferral);
    *deferral = self->deferral;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> menu_args_interfaces{&IID_ICoreWebView2ContextMenuRequestedEventArgs};

// ---- process failed

struct FailedArgs : ComObject {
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
  table.get_FrameInfosForFailedProcess = [](FailArgs*, ICoreWebView2FrameInfoCollection** v) {
    return give<ICoreWebView2FrameInfoCollection*>(v, nullptr);
  };
  table.get_FailureSourceModulePath = [](FailArgs*, LPWSTR* v) { return give_text(v, L""); };
  return table;
}();
constexpr std::array<const IID*, 3> failed_interfaces{&IID_ICoreWebView2ProcessFailedEventArgs,
                                                      &IID_ICoreWebView2ProcessFailedEventArgs2,
                                                      &IID_ICoreWebView2ProcessFailedEventArgs3};

UINT64 next_navigation_id = 1;

json no_web_view() { return {{"error", "no web view yet"}}; }

// Waits on the server thread for a deferral the window took, then reads on the UI thread.
void wait_then(DeferralState* deferral, ICoreWebView2Deferral* held, const std::function<void()>& read) {
  if (deferral != nullptr) wait_for_deferral(deferral, deferral_wait_ms);
  run_on_ui([&] {
    release_if(held);
    read();
  });
}

}  // namespace

bool navigation_cancelled(ICoreWebView2* web_view, const std::wstring& uri, bool user_initiated, bool frame) {
  auto* args = make_object<NavigationArgs>(&navigation_table, "ICoreWebView2NavigationStartingEventArgs3",
                                           navigation_interfaces);
  args->uri = uri;
  args->user_initiated = user_initiated ? TRUE : FALSE;
  args->id = next_navigation_id++;
  raise_event(web_view, frame ? "FrameNavigationStarting" : "NavigationStarting", web_view, as<NavArgs>(args));
  bool cancelled = args->cancel != FALSE;
  release_object(args);
  return cancelled;
}

void navigate_web_view(ICoreWebView2* web_view, const std::wstring& uri) {
  add_ref_if(web_view);
  post_to_ui([web_view, uri] {
    bool cancelled = navigation_cancelled(web_view, uri, false, false);
    recorded().navigation_results.push_back({{"uri", utf8(uri.c_str())}, {"cancelled", cancelled}});
    if (!cancelled) set_web_view_source(web_view, uri);
    release_if(web_view);
  });
}

json raise_navigation_starting(const json& given) {
  std::wstring uri = wide(given.at("uri").get<std::string>());
  bool user_initiated = given.value("user_initiated", true);
  bool frame = given.value("frame", false);
  json reply = no_web_view();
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
    controllers_before = recorded().controllers_created;
    args = make_object<NewWindowArgs>(&new_window_table, "ICoreWebView2NewWindowRequestedEventArgs3",
                                      new_window_interfaces);
    args->uri = uri;
    args->user_initiated = user_initiated ? TRUE : FALSE;
    raise_event(web_view, "NewWindowRequested", web_view, as<WinArgs>(args));
    if (deferral_pending(args->deferral_state)) {
      deferral = args->deferral_state;
      held = args->deferral;
      add_ref_if(held);
    }
  });
  if (args == nullptr) return no_web_view();
  json reply;
  wait_then(deferral, held, [&] {
    reply = {{"handled", args->handled != FALSE},
             {"new_window", args->new_window != nullptr},
             {"controllers_created", recorded().controllers_created - controllers_before}};
    release_object(args);
  });
  return reply;
}

json raise_context_menu(const json& given) {
  std::string context = given.value("context", "page");
  json items = given.value("items", json::array());
  MenuArgs* args = nullptr;
  DeferralState* deferral = nullptr;
  ICoreWebView2Deferral* held = nullptr;
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    if (web_view == nullptr) return;
    args = make_object<MenuArgs>(&menu_args_table, "ICoreWebView2ContextMenuRequestedEventArgs", menu_args_interfaces);
    args->items = make_object<MenuItems>(&items_table, "ICoreWebView2ContextMenuItemCollection", items_interfaces);
    INT32 command_id = 50000;
    for (const auto& given_item : items) {
      auto* item = make_object<MenuItem>(&item_table, "ICoreWebView2ContextMenuItem", item_interfaces);
      item->name = wide(given_item.value("name", ""));
      item->label = wide(given_item.value("label", given_item.value("name", "")));
      item->command_id = command_id++;
      if (item->name == L"separator") item->kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      args->items->items.push_back(item);
    }
    args->target = make_object<MenuTarget>(&target_table, "ICoreWebView2ContextMenuTarget", target_interfaces);
    args->target->page_uri = wide(recorded().navigations.empty() ? "" : recorded().navigations.back());
    if (context == "editable") args->target->editable = TRUE;
    if (context == "link") args->target->link_uri = wide(given.value("link", "https://example.org/"));
    if (context == "selection") {
      args->target->kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT;
      args->target->selection = L"selected";
    }
    if (context == "image") args->target->kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE;
    raise_event(web_view, "ContextMenuRequested", web_view, as<CtxArgs>(args));
    if (deferral_pending(args->deferral_state)) {
      deferral = args->deferral_state;
      held = args->deferral;
      add_ref_if(held);
    }
  });
  if (args == nullptr) return no_web_view();
  json reply;
  wait_then(deferral, held, [&] {
    json remaining = json::array();
    for (const auto* item : args->items->items) remaining.push_back(utf8(item->name.c_str()));
    reply = {{"handled", args->handled != FALSE}, {"items", remaining}, {"selected_command_id", args->selected}};
    release_object(args);
  });
  return reply;
}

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
  std::string name = given.value("kind", "render_process_exited");
  auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& kind) { return kind.first == name; });
  if (found == kinds.end()) return {{"error", "unknown process failure kind: " + name}};
  json reply = no_web_view();
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    if (web_view == nullptr) return;
    auto* args = make_object<FailedArgs>(&failed_table, "ICoreWebView2ProcessFailedEventArgs3", failed_interfaces);
    args->kind = found->second;
    if (found->second == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      args->reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE;
    }
    int handlers = raise_event(web_view, "ProcessFailed", web_view, as<FailArgs>(args));
    release_object(args);
    reply = {{"ok", true}, {"handlers", handlers}};
  });
  return reply;
}

}  // namespace standin
