// The web view and its settings: every put_ and call the window makes is recorded;
// values read back are the ones put, or the runtime's documented defaults.
#include "events.h"
#include "standin.h"

namespace standin {

namespace {

// ---- settings

struct Settings : ComObject {
  // Holds only properties that have been put. A missing key makes the getter fall back to its
  // default.
  json values = json::object();
};

// Property is the property's name as text and also the JSON key. Example:
// IsPasswordAutosaveEnabled is read as false until it is put.
template <Name Property, bool Default>
HRESULT STDMETHODCALLTYPE get_flag(ICoreWebView2Settings9* pointer, BOOL* value) {
  if (value == nullptr) return E_POINTER;
  *value = self_of<Settings>(pointer)->values.value(Property.text, Default) ? TRUE : FALSE;
  return S_OK;
}
template <Name Property>
HRESULT STDMETHODCALLTYPE put_flag(ICoreWebView2Settings9* pointer, BOOL value) {
  // Writes the value both to this object and to the recorded settings the tests inspect. Any
  // nonzero BOOL, such as 5, is stored as true.
  self_of<Settings>(pointer)->values[Property.text] = value != FALSE;
  recorded().settings[Property.text] = value != FALSE;
  record_call(std::string("ICoreWebView2Settings::put_") + Property.text);
  return S_OK;
}
// Stringizes Property so each getter and setter share the same key. The do/while lets the macro
// stand as one statement.
#define STANDIN_FLAG(table, Property, Default)              \
  do {                                                      \
    (table).get_##Property = &get_flag<#Property, Default>; \
    (table).put_##Property = &put_flag<#Property>;          \
  } while (false)

const ICoreWebView2Settings9Vtbl settings_table = [] {
  auto table = make_table<ICoreWebView2Settings9>();
  STANDIN_FLAG(table, IsScriptEnabled, true);
  STANDIN_FLAG(table, IsWebMessageEnabled, true);
  STANDIN_FLAG(table, AreDefaultScriptDialogsEnabled, true);
  STANDIN_FLAG(table, IsStatusBarEnabled, true);
  STANDIN_FLAG(table, AreDevToolsEnabled, true);
  STANDIN_FLAG(table, AreDefaultContextMenusEnabled, true);
  STANDIN_FLAG(table, AreHostObjectsAllowed, true);
  STANDIN_FLAG(table, IsZoomControlEnabled, true);
  STANDIN_FLAG(table, IsBuiltInErrorPageEnabled, true);
  STANDIN_FLAG(table, AreBrowserAcceleratorKeysEnabled, true);
  STANDIN_FLAG(table, IsPasswordAutosaveEnabled, false);
  STANDIN_FLAG(table, IsGeneralAutofillEnabled, true);
  STANDIN_FLAG(table, IsPinchZoomEnabled, true);
  STANDIN_FLAG(table, IsSwipeNavigationEnabled, true);
  STANDIN_FLAG(table, IsReputationCheckingRequired, true);
  STANDIN_FLAG(table, IsNonClientRegionSupportEnabled, false);
  table.get_UserAgent = [](ICoreWebView2Settings9* pointer, LPWSTR* agent) -> HRESULT {
    if (agent == nullptr) return E_POINTER;
    *agent = co_text(wide(self_of<Settings>(pointer)->values.value("UserAgent", "stand-in")));
    return S_OK;
  };
  table.put_UserAgent = [](ICoreWebView2Settings9* pointer, LPCWSTR agent) -> HRESULT {
    // Recorded like the flags, both on the object and in the recorded settings.
    self_of<Settings>(pointer)->values["UserAgent"] = utf8(agent);
    recorded().settings["UserAgent"] = utf8(agent);
    record_call("ICoreWebView2Settings::put_UserAgent");
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 9> settings_interfaces{
    &IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
    &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
    &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9};

// ---- web view

struct WebView : ComObject {
  // Created in make_web_view and released with the view.
  Settings* settings = nullptr;
  // Set only through set_web_view_source; Navigate does not change it.
  std::wstring source = L"about:blank";
  ~WebView() { release_object(settings); }
};

using View = ICoreWebView2_27;

// The caller receives its own reference to the one settings object, so every call returns the same
// settings.
HRESULT STDMETHODCALLTYPE get_settings(View* pointer, ICoreWebView2Settings** settings) {
  if (settings == nullptr) return E_POINTER;
  auto* self = self_of<WebView>(pointer);
  add_ref_object(self->settings);
  *settings = as<ICoreWebView2Settings>(self->settings);
  record_call("ICoreWebView2::get_Settings");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE navigate(View* pointer, LPCWSTR uri) {
  if (uri == nullptr) return E_INVALIDARG;
  recorded().navigations.push_back(utf8(uri));
  record_call("ICoreWebView2::Navigate");
  // Records the navigation first, then hands the URI to navigate_web_view.
  navigate_web_view(as<ICoreWebView2>(self_of<WebView>(pointer)), uri);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE add_script(View*, LPCWSTR script,
                                     ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (script == nullptr) return E_INVALIDARG;
  auto& state = recorded();
  state.scripts.push_back(utf8(script));
  record_call("ICoreWebView2::AddScriptToExecuteOnDocumentCreated");
  // The id is the 1-based count of scripts added so far, so the third script gets "3". The string
  // is captured by value, so its text outlives this call.
  std::wstring id = std::to_wstring(state.scripts.size());
  if (handler != nullptr) {
    // The handler is referenced until its completion runs through the "scripts" queue, and
    // released there.
    add_ref_if(handler);
    complete_later("scripts", [handler, id] {
      invoke_completion(reinterpret_cast<IUnknown*>(handler), S_OK, const_cast<wchar_t*>(id.c_str()));
      release_if(handler);
    });
  }
  return S_OK;
}

// Reports the script result as the JSON text null. The completion is posted, so it runs after
// ExecuteScript has returned.
HRESULT STDMETHODCALLTYPE execute_script(View*, LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
  record_call("ICoreWebView2::ExecuteScript " + utf8(script));
  if (handler != nullptr) {
    add_ref_if(handler);
    post_to_ui([handler] {
      invoke_completion(reinterpret_cast<IUnknown*>(handler), S_OK, const_cast<wchar_t*>(L"null"));
      release_if(handler);
    });
  }
  return S_OK;
}

// Appends without checking for duplicates; forward_web_request reads the list when matching.
HRESULT STDMETHODCALLTYPE add_filter(View*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (uri == nullptr) return E_INVALIDARG;
  recorded().filters.push_back({uri, context});
  record_call("ICoreWebView2::AddWebResourceRequestedFilter");
  return S_OK;
}

// Erases only the first filter with the same URI and context, so a filter added twice needs two
// removals. A filter with no match gives E_INVALIDARG.
HRESULT STDMETHODCALLTYPE remove_filter(View*, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  auto& filters = recorded().filters;
  record_call("ICoreWebView2::RemoveWebResourceRequestedFilter");
  for (auto it = filters.begin(); it != filters.end(); ++it) {
    if (it->uri == uri && it->context == context) {
      filters.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

// Shared by calls that only need recording. The name given as Call is appended to
// "ICoreWebView2::".
template <Name Call>
HRESULT STDMETHODCALLTYPE recorded_call(View*) {
  record_call(std::string("ICoreWebView2::") + Call.text);
  return S_OK;
}

// A getter that always yields the constant Answer, for example FALSE for CanGoBack.
template <class Value, Value Answer>
HRESULT STDMETHODCALLTYPE answer_with(View*, Value* value) {
  if (value == nullptr) return E_POINTER;
  *value = Answer;
  return S_OK;
}

const ICoreWebView2_27Vtbl web_view_table = [] {
  auto table = make_table<View>();
  table.get_Settings = &get_settings;
  table.get_Source = [](View* pointer, LPWSTR* uri) -> HRESULT {
    if (uri == nullptr) return E_POINTER;
    *uri = co_text(self_of<WebView>(pointer)->source);
    return S_OK;
  };
  table.Navigate = &navigate;
  table.NavigateToString = [](View*, LPCWSTR html) -> HRESULT {
    record_call("ICoreWebView2::NavigateToString " + utf8(html));
    return S_OK;
  };
  table.AddScriptToExecuteOnDocumentCreated = &add_script;
  table.RemoveScriptToExecuteOnDocumentCreated = [](View*, LPCWSTR) -> HRESULT {
    record_call("ICoreWebView2::RemoveScriptToExecuteOnDocumentCreated");
    return S_OK;
  };
  table.ExecuteScript = &execute_script;
  table.Reload = [](View* pointer) -> HRESULT {
    ++recorded().reloads;
    record_call("ICoreWebView2::Reload");
    // Counted, recorded, then handed on as a render process reload of this view.
    render_process_reloaded(as<ICoreWebView2>(self_of<WebView>(pointer)));
    return S_OK;
  };
  table.Stop = &recorded_call<"Stop">;
  table.GoBack = &recorded_call<"GoBack">;
  table.GoForward = &recorded_call<"GoForward">;
  table.OpenDevToolsWindow = &recorded_call<"OpenDevToolsWindow">;
  table.PostWebMessageAsJson = [](View*, LPCWSTR message) -> HRESULT {
    // Both JSON and string messages go to the same list, told apart only by the recorded call
    // name.
    recorded().web_messages.push_back(utf8(message));
    record_call("ICoreWebView2::PostWebMessageAsJson");
    return S_OK;
  };
  table.PostWebMessageAsString = [](View*, LPCWSTR message) -> HRESULT {
    recorded().web_messages.push_back(utf8(message));
    record_call("ICoreWebView2::PostWebMessageAsString");
    return S_OK;
  };
  table.get_BrowserProcessId = [](View*, UINT32* id) -> HRESULT {
    if (id == nullptr) return E_POINTER;
    *id = GetCurrentProcessId();
    return S_OK;
  };
  table.get_CanGoBack = &answer_with<BOOL, FALSE>;
  table.get_CanGoForward = &answer_with<BOOL, FALSE>;
  table.get_ContainsFullScreenElement = &answer_with<BOOL, FALSE>;
  table.get_DocumentTitle = [](View*, LPWSTR* title) -> HRESULT {
    if (title == nullptr) return E_POINTER;
    *title = co_text(L"");
    return S_OK;
  };
  table.AddWebResourceRequestedFilter = &add_filter;
  table.RemoveWebResourceRequestedFilter = &remove_filter;
  table.get_Environment = [](View*, ICoreWebView2Environment** environment) -> HRESULT {
    if (environment == nullptr) return E_POINTER;
    *environment = recorded().environment_object;
    add_ref_if(*environment);
    return S_OK;
  };
  table.SetVirtualHostNameToFolderMapping = [](View*, LPCWSTR host, LPCWSTR folder,
                                               COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) -> HRESULT {
    record_call("ICoreWebView2::SetVirtualHostNameToFolderMapping " + utf8(host) + " " + utf8(folder));
    return S_OK;
  };
  // Each line fills in the add and remove methods for one event. WebResourceRequested, raised by
  // forward_web_request, is among them.
  STANDIN_EVENT(table, NavigationStarting);
  STANDIN_EVENT(table, ContentLoading);
  STANDIN_EVENT(table, SourceChanged);
  STANDIN_EVENT(table, HistoryChanged);
  STANDIN_EVENT(table, NavigationCompleted);
  STANDIN_EVENT(table, FrameNavigationStarting);
  STANDIN_EVENT(table, FrameNavigationCompleted);
  STANDIN_EVENT(table, ScriptDialogOpening);
  STANDIN_EVENT(table, PermissionRequested);
  STANDIN_EVENT(table, ProcessFailed);
  STANDIN_EVENT(table, WebMessageReceived);
  STANDIN_EVENT(table, NewWindowRequested);
  STANDIN_EVENT(table, DocumentTitleChanged);
  STANDIN_EVENT(table, ContainsFullScreenElementChanged);
  STANDIN_EVENT(table, WebResourceRequested);
  STANDIN_EVENT(table, WindowCloseRequested);
  STANDIN_EVENT(table, WebResourceResponseReceived);
  STANDIN_EVENT(table, DOMContentLoaded);
  STANDIN_EVENT(table, FrameCreated);
  STANDIN_EVENT(table, DownloadStarting);
  STANDIN_EVENT(table, ClientCertificateRequested);
  STANDIN_EVENT(table, BasicAuthenticationRequested);
  STANDIN_EVENT(table, ContextMenuRequested);
  STANDIN_EVENT(table, StatusBarTextChanged);
  STANDIN_EVENT(table, ServerCertificateErrorDetected);
  STANDIN_EVENT(table, FaviconChanged);
  STANDIN_EVENT(table, LaunchingExternalUriScheme);
  STANDIN_EVENT(table, NotificationReceived);
  STANDIN_EVENT(table, SaveAsUIShowing);
  STANDIN_EVENT(table, SaveFileSecurityCheckStarting);
  STANDIN_EVENT(table, ScreenCaptureStarting);
  return table;
}();

// Lists the interface identifiers from ICoreWebView2 through ICoreWebView2_27, all served by the
// one table.
const std::array<const IID*, 27> web_view_interfaces{
    &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
    &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10,
    &IID_ICoreWebView2_11, &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
    &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
    &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24, &IID_ICoreWebView2_25,
    &IID_ICoreWebView2_26, &IID_ICoreWebView2_27};

}  // namespace

// The view is created with its settings object and returned as its base interface.
ICoreWebView2* make_web_view() {
  auto* web_view = make_object<WebView>(&web_view_table, "ICoreWebView2_27", web_view_interfaces);
  web_view->settings = make_object<Settings>(&settings_table, "ICoreWebView2Settings9", settings_interfaces);
  return as<ICoreWebView2>(web_view);
}

// The only writer of source. get_Source reads it back.
void set_web_view_source(ICoreWebView2* web_view, const std::wstring& uri) { self_of<WebView>(web_view)->source = uri; }

}  // namespace standin
