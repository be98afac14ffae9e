// The window transport: GTK windows with WebKitGTK web views, the interface, the
// bridge and the assets on custom schemes of one web context.
#include <webkit2/webkit2.h>

#include "app_window.h"
#include "file_chooser.h"
#include "file_drop.h"
#include "hand_over_id.h"
#include "host_say.h"
#include "main_context.h"
#include "page_origin.h"
#include "running_window.h"
#include "session_end.h"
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
  std::string scripts = page_scripts(host.core) + file_drop_page_script() + file_chooser_page_script();
  WebKitUserScript* script = webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(host.page_content, script);
  webkit_user_script_unref(script);
}

// Later starts on these folders find this program under their hand-over id.
void answer_later_starts_on(WindowHost& host) {
  const auto& folders = host.core.app.folders;
  auto id = folders ? hand_over_id(host.core.context.config.identifier, folders->data) : std::nullopt;
  if (id) {
    answer_later_starts(host, *id);
  } else {
    say(host.core, "a later start cannot bring this window to the front: the data folder's identity cannot be read");
  }
}

// A start on folders in use asks the program holding them to bring its window to the
// front, and ends with success whether or not that could be done: the folders stay the
// running program's either way.
Status hand_over_to_running_window(const HostCore& core, const FolderInUse& in_use, const StartupTokens& tokens) {
  auto id = hand_over_id(core.context.config.identifier, in_use.data_folder);
  auto raised = id ? raise_running_window(*id, tokens) : fail("the data folder's identity cannot be read");
  if (!raised) say(core, "the running window could not be raised: " + raised.error());
  return success();
}

}  // namespace

Status run_window_host(AppDefinition definition, StartupContext context) {
  // GTK takes the startup notification id out of the environment as it starts.
  StartupTokens tokens = startup_tokens_of_environment();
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
  if (host->core.folders_in_use) return hand_over_to_running_window(host->core, *host->core.folders_in_use, tokens);
  host->core.app.local_origins = {std::string(interface_origin)};
  install_window_services(*host);

  host->web_context = webkit_web_context_new();
  host->page_content = webkit_user_content_manager_new();
  register_uri_schemes(*host);
  add_page_scripts(*host);
  follow_file_input_accept(*host);
#ifdef QUILLMARK_WEBDRIVER
  allow_webdriver_automation(*host);
#endif

  for (const auto& settings : host->core.context.config.windows) {
    if (!settings.create_at_startup) continue;
    auto created = create_app_window(*host, settings);
    if (!created) return fail("Failed to setup app: " + created.error());
  }
  // Once there is a window to bring to the front.
  answer_later_starts_on(*host);
  auto setup = run_setup(host->core);
  if (!setup) return setup;
  if (!host->windows.empty()) {
    end_with_the_session(*host);
    gtk_main();
  }
  end_window_host(*host);
  return success();
}

}  // namespace shell
