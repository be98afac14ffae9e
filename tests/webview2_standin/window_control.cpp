// What the system does to the window `main` in a test, through the real Win32 calls on
// the UI thread: showing it in another state, taking the keyboard focus, moving it to a
// monitor of another DPI, and ending the session. The window's answers to the messages
// these send show in the controller's calls.
#include "standin.h"

namespace standin {

namespace {

// Runs `act` on the UI thread with the window `main`; answers the window afterwards.
json with_main_window(const std::function<json(HWND)>& act) {
  json reply = {{"error", "no window yet"}};
  run_on_ui([&] {
    HWND window = recorded().parent_window;
    if (window == nullptr || !IsWindow(window)) return;
    reply = act(window);
    reply["window"] = window_json(window);
  });
  return reply;
}

}  // namespace

json show_window(const json& given) {
  static const std::vector<std::pair<std::string, int>> commands{
      {"minimize", SW_MINIMIZE}, {"restore", SW_RESTORE}, {"maximize", SW_MAXIMIZE},
      {"show", SW_SHOW},         {"hide", SW_HIDE},       {"show_minimized", SW_SHOWMINIMIZED}};
  std::string name = given.value("command", "");
  auto found = std::find_if(commands.begin(), commands.end(), [&](const auto& each) { return each.first == name; });
  if (found == commands.end()) return {{"error", "unknown ShowWindow command: " + name}};
  return with_main_window([&](HWND window) -> json {
    BOOL was_visible = ShowWindow(window, found->second);
    return {{"was_visible", was_visible != FALSE}};
  });
}

json focus_window(const json&) {
  return with_main_window([](HWND window) -> json {
    // Away first, so that taking it sends the window WM_SETFOCUS even when it had it.
    SetFocus(nullptr);
    HWND before = SetFocus(window);
    return {{"previous_focus", reinterpret_cast<uintptr_t>(before)}};
  });
}

json send_dpi_changed(const json& given) {
  UINT dpi = given.value("dpi", 144u);
  auto rect = given.at("rect");
  RECT suggested{rect.at(0).get<LONG>(), rect.at(1).get<LONG>(), rect.at(2).get<LONG>(), rect.at(3).get<LONG>()};
  return with_main_window([&](HWND window) -> json {
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    return json::object();
  });
}

json send_end_session(const json& given) {
  bool ending = given.value("ending", true);
  return with_main_window([&](HWND window) -> json {
    // As the system asks every top-level window at a logoff: may the session end, then
    // whether it does. WM_ENDSESSION comes only when every window agreed.
    LRESULT agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    if (agreed != FALSE) SendMessageW(window, WM_ENDSESSION, ending ? TRUE : FALSE, ENDSESSION_LOGOFF);
    return {{"agreed", agreed != FALSE}, {"ending", ending}};
  });
}

}  // namespace standin
