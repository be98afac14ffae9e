// The window transport: GTK windows with WebKitGTK web views, the interface, the
// bridge and the assets on custom schemes of one web context.
#include <webkit2/webkit2.h>

#include "app_window.h"
#include "file_drop.h"
#include "main_context.h"
#include "page_origin.h"
#include "shell/host.h"
#include "uri_schemes.h"
#include "window_host_state.h"
#include "window_services.h"
#ifdef QUILLMARK_WEBDRIVER
#include "webdriver_automation.h"
#endif

namespace shell {

namespace {

void add_page_scripts(WindowHost& host) {
  std::string scripts = page_scripts(host.core) + file_drop_page_script();
  WebKitUserScript* script = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(host.page_content, script);
  webkit_user_script_unref(script);
}

}  // namespace

Status run_window_host(AppDefinition definition, StartupContext context) {
  g_set_prgname(context.config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return fail("error while running application: cannot open display");
  g_set_application_name(context.config.product_name.c_str());

  // Never freed: see WindowHost.
  auto* host = new WindowHost{};
  host->core.definition = std::move(definition);
  host->core.context = std::move(context);
  auto started = init_host(host->core, glib_main_thread());
  if (!started) return started;
  // Another program runs on these folders: it keeps them, and this start ends.
  if (host->core.folders_in_use) return success();
  host->core.app.local_origins = {std::string(interface_origin)};
  install_window_services(*host);

  host->web_context = webkit_web_context_new();
  host->page_content = webkit_user_content_manager_new();
  register_uri_schemes(*host);
  add_page_scripts(*host);
#ifdef QUILLMARK_WEBDRIVER
  allow_webdriver_automation(*host);
#endif

  for (const auto& settings : host->core.context.config.windows) {
    if (!settings.create_at_startup) continue;
    auto created = create_app_window(*host, settings);
    if (!created) return fail("Failed to setup app: " + created.error());
  }
  auto setup = run_setup(host->core);
  if (!setup) return setup;
  if (host->windows.empty()) {
    end_host(host->core);
    return success();
  }
  gtk_main();
  end_host(host->core);
  return success();
}

}  // namespace shell
