#include "browser_ui.h"

#include <algorithm>
#include <vector>

#include "browser_ui_policy.h"
#include "com_handler.h"
#include "wide_text.h"

namespace shell {

namespace {

HRESULT keep_editing_entries(ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  BOOL editable = FALSE;
  ComRef<ICoreWebView2ContextMenuTarget> target;
  if (SUCCEEDED(args->get_ContextMenuTarget(target.put())) && target) target->get_IsEditable(&editable);
  ComRef<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(items.put())) || !items || FAILED(items->get_Count(&count))) {
    return args->put_Handled(TRUE);
  }
  std::vector<ContextMenuEntry> entries;
  for (UINT32 i = 0; i < count; ++i) {
    ComRef<ICoreWebView2ContextMenuItem> item;
    LPWSTR name = nullptr;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    // A menu that cannot be read is not shown at all.
    if (FAILED(items->GetValueAtIndex(i, item.put())) || !item || FAILED(item->get_Name(&name)) ||
        FAILED(item->get_Kind(&kind))) {
      take_co_text(name);
      return args->put_Handled(TRUE);
    }
    entries.push_back({take_co_text(name), kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR});
  }
  std::vector<std::size_t> kept = context_menu_entries_kept(entries, editable != FALSE);
  // Handled without a menu of ours: none shows.
  if (kept.empty()) return args->put_Handled(TRUE);
  for (UINT32 i = count; i-- > 0;) {
    if (!std::binary_search(kept.begin(), kept.end(), i)) items->RemoveValueAtIndex(i);
  }
  return S_OK;
}

void keep_menu_to_editing(ICoreWebView2* web_view, ICoreWebView2Settings* settings) {
  auto web_view11 = query<ICoreWebView2_11>(web_view, IID_ICoreWebView2_11);
  if (!web_view11) {
    // A runtime too old to tell the entries apart shows no menu at all.
    if (settings != nullptr) settings->put_AreDefaultContextMenusEnabled(FALSE);
    return;
  }
  auto* handler = make_handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2ContextMenuRequestedEventArgs*>(
      IID_ICoreWebView2ContextMenuRequestedEventHandler, keep_editing_entries);
  EventRegistrationToken token;
  web_view11->add_ContextMenuRequested(handler, &token);
  handler->Release();
}

bool is_key_down(COREWEBVIEW2_KEY_EVENT_KIND kind) {
  return kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
}

// For runtimes without the switch for the browser's keys: the controller sees every
// accelerator before the browser does and keeps the browser's own from it.
void swallow_browser_keys(ICoreWebView2Controller* controller) {
  auto* handler = make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                               ICoreWebView2AcceleratorKeyPressedEventArgs*>(
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        UINT virtual_key = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || !is_key_down(kind) || FAILED(args->get_VirtualKey(&virtual_key))) {
          return S_OK;
        }
        KeyPress key{virtual_key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_MENU) < 0, GetKeyState(VK_SHIFT) < 0};
        if (is_browser_key(key)) args->put_Handled(TRUE);
        return S_OK;
      });
  EventRegistrationToken token;
  controller->add_AcceleratorKeyPressed(handler, &token);
  handler->Release();
}

}  // namespace

void restrict_browser_ui(ICoreWebView2* web_view, ICoreWebView2Controller* controller) {
  ComRef<ICoreWebView2Settings> settings;
  if (FAILED(web_view->get_Settings(settings.put()))) settings.reset();
  if (settings) settings->put_IsStatusBarEnabled(FALSE);
  // The switch leaves the page its own keys and editing keys to text fields.
  auto settings3 = query<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3);
  if (!settings3 || FAILED(settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE))) swallow_browser_keys(controller);
  keep_menu_to_editing(web_view, settings.get());
}

}  // namespace shell
