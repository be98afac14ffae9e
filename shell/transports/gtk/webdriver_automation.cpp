#include "webdriver_automation.h"

#include <cstdio>

namespace shell {

namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  return host.windows.empty() ? nullptr : host.windows.front().web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host.core.context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(host.core.context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &host);
}

}  // namespace

void allow_webdriver_automation(WindowHost& host) {
  webkit_web_context_set_automation_allowed(host.web_context, TRUE);
  g_signal_connect(host.web_context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

}  // namespace shell
