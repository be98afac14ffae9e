/*
 * Turns on WebDriver automation in the test build. allow_webdriver_automation adds the optional
 * test page script, starts the menu log and allows automation on the web context. When a session
 * starts, it is given the product's name and version, and each of its requests for a browsing
 * context gets the first open window's web view.
 */
#include "webdriver_automation.h"

#include <cstdio>
#include <cstdlib>

#include "shown_menu_log.h"

namespace shell {

namespace {

// No view is created here: with every window closed the request gets nullptr, so a session only
// drives windows already open.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  return host.windows.empty() ? nullptr : host.windows.front().web_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host.core.context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // A version such as "2.4" fills only major and minor and leaves micro 0; a version that does not
  // start with a number leaves all three 0.
  std::sscanf(host.core.context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), &host);
}

// A test hands the page what an installation's build would carry (the platform's address and
// key) as globals set before the interface's own scripts run, so one build serves every test.
void add_test_page_script(WindowHost& host) {
  // Unset or empty means no script is added.
  const char* source = std::getenv("QUILLMARK_WEBDRIVER_PAGE_SCRIPT");
  if (source == nullptr || *source == '\0') return;
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(host.page_content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void allow_webdriver_automation(WindowHost& host) {
  add_test_page_script(host);
  log_shown_menus();
  webkit_web_context_set_automation_allowed(host.web_context, TRUE);
  g_signal_connect(host.web_context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

}  // namespace shell
