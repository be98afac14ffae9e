#include "running_window.h"

#include <cstdlib>

#include "hand_over_id.h"

namespace shell {

namespace {

// A plain GApplication carries no startup notification id to the program it activates
// and hands the receiving one none; this one does both.
struct HandOverApp {
  GApplication parent;
  StartupTokens* sent;      // a later start's own tokens
  StartupTokens* received;  // the tokens of the request being answered
};
struct HandOverAppClass {
  GApplicationClass parent_class;
};

G_DEFINE_TYPE(HandOverApp, hand_over_app, G_TYPE_APPLICATION)

HandOverApp* as_hand_over(gpointer app) {
  return G_TYPE_CHECK_INSTANCE_CAST(app, hand_over_app_get_type(), HandOverApp);
}

void hand_over_app_init(HandOverApp* app) {
  app->sent = new StartupTokens{};
  app->received = new StartupTokens{};
}

void hand_over_app_finalize(GObject* object) {
  auto* app = as_hand_over(object);
  delete app->sent;
  delete app->received;
  G_OBJECT_CLASS(hand_over_app_parent_class)->finalize(object);
}

void add_platform_data(GApplication* application, GVariantBuilder* builder) {
  G_APPLICATION_CLASS(hand_over_app_parent_class)->add_platform_data(application, builder);
  const StartupTokens& sent = *as_hand_over(application)->sent;
  if (!sent.startup_id.empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(sent.startup_id.c_str()));
  }
  if (!sent.activation_token.empty()) {
    g_variant_builder_add(builder, "{sv}", "activation-token", g_variant_new_string(sent.activation_token.c_str()));
  }
}

std::string text_entry(GVariant* platform_data, const char* key) {
  const char* text = nullptr;
  if (platform_data == nullptr || !g_variant_lookup(platform_data, key, "&s", &text)) return {};
  return text;
}

void before_emit(GApplication* application, GVariant* platform_data) {
  *as_hand_over(application)->received = {text_entry(platform_data, "desktop-startup-id"),
                                          text_entry(platform_data, "activation-token")};
  G_APPLICATION_CLASS(hand_over_app_parent_class)->before_emit(application, platform_data);
}

void hand_over_app_class_init(HandOverAppClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = hand_over_app_finalize;
  G_APPLICATION_CLASS(klass)->add_platform_data = add_platform_data;
  G_APPLICATION_CLASS(klass)->before_emit = before_emit;
}

GApplication* new_hand_over_app(const std::string& id) {
  return G_APPLICATION(g_object_new(hand_over_app_get_type(), "application-id", id.c_str(), "flags",
                                    G_APPLICATION_DEFAULT_FLAGS, nullptr));
}

// Raises the window from wherever it is (minimised, behind others, on another
// workspace); with the request's token the window system treats it as the user's own
// action rather than a window stealing the focus.
void present(GtkWindow* window, const StartupTokens& tokens) {
  gtk_window_deiconify(window);
  const std::string& token = !tokens.activation_token.empty() ? tokens.activation_token : tokens.startup_id;
  if (!token.empty()) gtk_window_set_startup_id(window, token.c_str());
  std::uint32_t time = startup_time(tokens.startup_id);
  gtk_window_present_with_time(window, time != 0 ? time : GDK_CURRENT_TIME);
  if (!tokens.startup_id.empty()) gdk_notify_startup_complete_with_id(tokens.startup_id.c_str());
}

void on_activate(GApplication* application, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  if (host.windows.empty()) return;
  present(host.windows.front().window, *as_hand_over(application)->received);
}

std::string error_text(GError* error, const char* otherwise) {
  std::string text = error != nullptr ? error->message : otherwise;
  g_clear_error(&error);
  return text;
}

}  // namespace

StartupTokens startup_tokens_of_environment() {
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  const char* activation_token = std::getenv("XDG_ACTIVATION_TOKEN");
  return {startup_id != nullptr ? startup_id : "", activation_token != nullptr ? activation_token : ""};
}

Status answer_later_starts(WindowHost& host, const std::string& id) {
  GApplication* app = new_hand_over_app(id);
  GError* error = nullptr;
  Status answering = success();
  if (!g_application_register(app, nullptr, &error)) {
    answering = fail(error_text(error, "cannot register on the session bus"));
  } else if (g_application_get_dbus_connection(app) == nullptr) {
    answering = fail("no session bus");
  } else if (g_application_get_is_remote(app)) {
    // Whoever answers under the id holds no lock on these folders (a program that went
    // away and whose name lingers): this one answers nothing then, and says so.
    answering = fail("another program answers under " + id);
  }
  if (!answering) {
    g_object_unref(app);
    return answering;
  }
  // Kept for the life of the process: its bus name is what later starts look for.
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &host);
  return success();
}

Status raise_running_window(const std::string& id, const StartupTokens& tokens) {
  GApplication* app = new_hand_over_app(id);
  *as_hand_over(app)->sent = tokens;
  GError* error = nullptr;
  Status raised = success();
  if (!g_application_register(app, nullptr, &error)) {
    raised = fail(error_text(error, "cannot register on the session bus"));
  } else if (g_application_get_dbus_connection(app) == nullptr) {
    raised = fail("no session bus");
  } else if (!g_application_get_is_remote(app)) {
    // The holder answers on no bus (it started without one): nothing to ask.
    raised = fail("the running program answers on no session bus");
  } else {
    g_application_activate(app);
    // The request is only queued: send it before the process ends.
    if (!g_dbus_connection_flush_sync(g_application_get_dbus_connection(app), nullptr, &error)) {
      raised = fail(error_text(error, "cannot reach the session bus"));
    }
  }
  g_object_unref(app);
  return raised;
}

}  // namespace shell
