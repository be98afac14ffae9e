// ContextMenuRequested raised by the test: the menu's entries by the runtime's names,
// the target the menu is for (the page, a link, an editable field, a selection, an
// image), and what is left of the menu once the window's handlers have run.
#include "standin.h"

namespace standin {

namespace {

// One menu entry: name is the runtime's name, which the reply reports back, and label is the text
// shown. The put methods only store enabled and checked, and the getters read them back.
struct MenuItem : ComObject {
  std::wstring name;
  std::wstring label;
  INT32 command_id = 0;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  BOOL enabled = TRUE;
  BOOL checked = FALSE;
};
using Item = ICoreWebView2ContextMenuItem;

// Built once during static initialisation on top of make_table, so every slot not assigned here
// answers E_NOTIMPL and records its slot. Each text getter hands out a fresh co_text copy that the
// caller frees.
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
  // Answers S_OK with a null collection, so a caller must accept null children for a command item.
  table.get_Children = [](Item*, ICoreWebView2ContextMenuItemCollection** value) -> HRESULT {
    if (value == nullptr) return E_POINTER;
    *value = nullptr;  // no submenus among the raised items
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> item_interfaces{&IID_ICoreWebView2ContextMenuItem};

// Holds one reference to each item and releases them all on destruction, so an inserted item that
// its caller still references outlives the collection.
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
  // The caller gets a reference of its own, on top of the collection's, and must release it.
  table.GetValueAtIndex = [](Items* pointer, UINT32 index, Item** item) -> HRESULT {
    if (item == nullptr) return E_POINTER;
    auto& items = self_of<MenuItems>(pointer)->items;
    if (index >= items.size()) return E_INVALIDARG;
    add_ref_object(items[index]);
    *item = as<Item>(items[index]);
    return S_OK;
  };
  // The entry's name is logged before the collection's reference is released, because the item may
  // be destroyed by that release. Erasing shifts later entries down: removing index 0 of [a, b]
  // leaves b at 0.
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
    // An index equal to the size appends.
    if (item == nullptr || index > items.size()) return E_INVALIDARG;
    // Only items built on item_table are accepted, because the pointer is then read as a MenuItem;
    // an item from another table would be read as the wrong struct.
    if (reinterpret_cast<ComObject*>(item)->table != &item_table) return E_INVALIDARG;
    add_ref_object(self_of<MenuItem>(item));
    items.insert(items.begin() + index, self_of<MenuItem>(item));
    record_call("ICoreWebView2ContextMenuItemCollection::InsertValueAtIndex");
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> items_interfaces{&IID_ICoreWebView2ContextMenuItemCollection};

// What the menu was opened on. kind stays PAGE for the page, a link and an editable field; only a
// selection or an image changes it.
struct MenuTarget : ComObject {
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  BOOL editable = FALSE;
  std::wstring page_uri;
  std::wstring link_uri;
  std::wstring selection;
};
using Target = ICoreWebView2ContextMenuTarget;

// The page URI also answers FrameUri, and the link URI also answers LinkText. Each Has getter is
// true exactly when its string is non-empty, the main-frame flag is always TRUE, and there is
// never a source URI.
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

// Owns one reference each to items and target. selected stays -1 unless a handler puts a command
// id, and the deferral exists only once a handler asks for one.
struct MenuArgs : ComObject {
  MenuItems* items = nullptr;
  MenuTarget* target = nullptr;
  INT32 selected = -1;
  BOOL handled = FALSE;
  ICoreWebView2Deferral* deferral = nullptr;
  DeferralState* deferral_state = nullptr;
  // items and target are released without a null check, so both must be set before the last
  // reference goes; raise_context_menu sets them right after creating the arguments.
  ~MenuArgs() {
    release_object(items);
    release_object(target);
    release_if(deferral);
  }
};
using CtxArgs = ICoreWebView2ContextMenuRequestedEventArgs;

const ICoreWebView2ContextMenuRequestedEventArgsVtbl menu_args_table = [] {
  auto table = make_table<CtxArgs>();
  // Each call adds a reference for the caller, who releases it; the arguments keep their own.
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
  // The location is the same fixed point for every request.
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
    // The call is recorded so that a test can see a handler claimed the menu.
    record_call("ICoreWebView2ContextMenuRequestedEventArgs::put_Handled");
    return S_OK;
  };
  table.get_Handled = [](CtxArgs* pointer, BOOL* handled) {
    return give(handled, self_of<MenuArgs>(pointer)->handled);
  };
  table.GetDeferral = [](CtxArgs* pointer, ICoreWebView2Deferral** deferral) -> HRESULT {
    if (deferral == nullptr) return E_POINTER;
    auto* self = self_of<MenuArgs>(pointer);
    // The first call creates the deferral and lets it fill deferral_state; later calls return that
    // same object with one more reference. The arguments keep one reference, released in the
    // destructor.
    if (self->deferral == nullptr) self->deferral = make_deferral(&self->deferral_state);
    add_ref_if(self->deferral);
    *deferral = self->deferral;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> menu_args_interfaces{&IID_ICoreWebView2ContextMenuRequestedEventArgs};

}  // namespace

// Reads "context" (default "page") and "items", a list of objects with "name" and an optional
// "label", builds the event arguments on the UI thread and raises ContextMenuRequested on the
// recorded web view. The reply gives the handled flag, the names still in the menu and the
// selected command id.
json raise_context_menu(const json& given) {
  std::string context = given.value("context", "page");
  json items = given.value("items", json::array());
  MenuArgs* args = nullptr;
  DeferralState* deferral = nullptr;
  ICoreWebView2Deferral* held = nullptr;
  run_on_ui([&] {
    ICoreWebView2* web_view = recorded().web_view;
    // Without a recorded web view args stays null, and the check after this lambda answers
    // no_web_view_yet.
    if (web_view == nullptr) return;
    args = make_object<MenuArgs>(&menu_args_table, "ICoreWebView2ContextMenuRequestedEventArgs", menu_args_interfaces);
    args->items = make_object<MenuItems>(&items_table, "ICoreWebView2ContextMenuItemCollection", items_interfaces);
    // Command ids count up from 50000 in the given order: three items get 50000, 50001 and 50002.
    INT32 command_id = 50000;
    for (const auto& given_item : items) {
      auto* item = make_object<MenuItem>(&item_table, "ICoreWebView2ContextMenuItem", item_interfaces);
      item->name = wide(given_item.value("name", ""));
      // The label falls back to the name, so {"name": "copy"} is labelled "copy".
      item->label = wide(given_item.value("label", given_item.value("name", "")));
      item->command_id = command_id++;
      // An entry named "separator" becomes a separator; every other entry is a command.
      if (item->name == L"separator") item->kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      args->items->items.push_back(item);
    }
    args->target = make_object<MenuTarget>(&target_table, "ICoreWebView2ContextMenuTarget", target_interfaces);
    // The page URI is the last recorded navigation, or empty when nothing has been navigated yet.
    args->target->page_uri = wide(recorded().navigations.empty() ? "" : recorded().navigations.back());
    if (context == "editable") args->target->editable = TRUE;
    // A link target takes the request's "link" value, with a default when it is absent.
    if (context == "link") args->target->link_uri = wide(given.value("link", "https://example.org/"));
    if (context == "selection") {
      args->target->kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT;
      args->target->selection = L"selected";
    }
    if (context == "image") args->target->kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE;
    raise_event(web_view, "ContextMenuRequested", web_view, as<CtxArgs>(args));
    // When a handler took a deferral and has not completed it, its state and an extra reference to
    // it are kept for the wait below.
    if (deferral_pending(args->deferral_state)) {
      deferral = args->deferral_state;
      held = args->deferral;
      add_ref_if(held);
    }
  });
  if (args == nullptr) return no_web_view_yet();
  json reply;
  // With no pending deferral, both deferral and held are null. The reply is read only after the
  // wait, so whatever a handler changes before completing its deferral shows in it; releasing the
  // arguments last also releases their items, target and deferral.
  wait_for_deferral_then(deferral, held, [&] {
    json remaining = json::array();
    for (const auto* item : args->items->items) remaining.push_back(utf8(item->name.c_str()));
    // selected_command_id is -1 when no handler chose a command.
    reply = {{"handled", args->handled != FALSE}, {"items", remaining}, {"selected_command_id", args->selected}};
    release_object(args);
  });
  return reply;
}

}  // namespace standin
