#include "running_window.h"

#include <cstdlib>

#include "hand_over_id.h"
#include "host_say.h"

namespace shell {

namespace {

constexpr const char* kInterface = "org.freedesktop.Application";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

// A later start racing the holder's own start may ask before the holder has its name:
// it asks again until the holder answers or this long has passed.
constexpr gint64 kHolderWaitMicroseconds = 30 * G_USEC_PER_SEC;
constexpr gulong kAskAgainMicroseconds = 100 * 1000;
// A holder busy starting its page may take a while to answer one request.
constexpr int kRequestTimeoutMs = 15000;

// The object path of `id` as desktop applications derive it: its elements hold only
// letters, digits and '_'.
std::string object_path_of(const std::string& id) {
  std::string path = "/";
  for (char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

std::string text_entry(GVariant* platform_data, const char* key) {
  const char* text = nullptr;
  if (platform_data == nullptr || !g_variant_lookup(platform_data, key, "&s", &text)) return {};
  return text;
}

std::string error_text(GError* error, const char* otherwise) {
  std::string text = error != nullptr ? error->message : otherwise;
  g_clear_error(&error);
  return text;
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

// Kept for the life of the process, like the name it owns.
struct Answering {
  WindowHost* host;
  std::string id;
  GDBusNodeInfo* node = nullptr;
  bool kept_from_later_starts = false;  // said so on standard error; said again when it ends
};

void cannot_answer(Answering& answering, const std::string& why) {
  answering.kept_from_later_starts = true;
  say(answering.host->core, "a later start cannot bring this window to the front: " + why);
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& answering = *static_cast<Answering*>(data);
  if (g_strcmp0(method, "Activate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
    return;
  }
  GVariant* platform_data = nullptr;
  g_variant_get(parameters, "(@a{sv})", &platform_data);
  StartupTokens tokens{text_entry(platform_data, kStartupIdKey), text_entry(platform_data, kActivationTokenKey)};
  g_variant_unref(platform_data);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  const auto& windows = answering.host->windows;
  if (!windows.empty()) present(windows.front().window, tokens);
}

const GDBusInterfaceVTable kVTable = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& answering = *static_cast<Answering*>(data);
  // The connection is the process's shared one: by default the program would end with it
  // when the session bus goes away (a session's end), before its own end had run.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, object_path_of(answering.id).c_str(), answering.node->interfaces[0],
                                        &kVTable, &answering, nullptr, &error) == 0) {
    cannot_answer(answering, error_text(error, "cannot answer on the session bus"));
  }
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
  auto& answering = *static_cast<Answering*>(data);
  if (!answering.kept_from_later_starts) return;
  answering.kept_from_later_starts = false;
  say(answering.host->core, "later starts bring this window to the front again");
}

void on_name_lost(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& answering = *static_cast<Answering*>(data);
  // Without a connection the bus is gone (or was never there): the window goes on
  // without the hand-over. Otherwise another process owns the name, and this one takes
  // it as soon as that one lets go.
  cannot_answer(answering, connection == nullptr
                               ? std::string("the session bus is gone")
                               : "another program owns " + answering.id + "; this window answers once it lets go");
}

}  // namespace

StartupTokens startup_tokens_of_environment() {
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  const char* activation_token = std::getenv("XDG_ACTIVATION_TOKEN");
  return {startup_id != nullptr ? startup_id : "", activation_token != nullptr ? activation_token : ""};
}

void answer_later_starts(WindowHost& host, const std::string& id) {
  auto* answering = new Answering{&host, id};
  GError* error = nullptr;
  answering->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (answering->node == nullptr) {
    cannot_answer(*answering, error_text(error, "no interface to answer with"));
    return;
  }
  // Queued (no flags): a name someone else owns becomes this program's once they let go.
  g_bus_own_name(G_BUS_TYPE_SESSION, id.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_acquired, on_name_acquired,
                 on_name_lost, answering, nullptr);
}

Status raise_running_window(const std::string& id, const StartupTokens& tokens) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return fail(error_text(error, "no session bus"));
  g_dbus_connection_set_exit_on_close(bus, FALSE);

  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (!tokens.startup_id.empty()) {
    g_variant_builder_add(&platform_data, "{sv}", kStartupIdKey, g_variant_new_string(tokens.startup_id.c_str()));
  }
  if (!tokens.activation_token.empty()) {
    g_variant_builder_add(&platform_data, "{sv}", kActivationTokenKey,
                          g_variant_new_string(tokens.activation_token.c_str()));
  }
  GVariant* request = g_variant_ref_sink(g_variant_new("(a{sv})", &platform_data));
  const std::string path = object_path_of(id);
  const gint64 deadline = g_get_monotonic_time() + kHolderWaitMicroseconds;
  Status raised = success();
  while (true) {
    GVariant* reply =
        g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), kInterface, "Activate", request, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kRequestTimeoutMs, nullptr, &error);
    if (reply != nullptr) {
      g_variant_unref(reply);
      break;
    }
    bool nobody_yet = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (!nobody_yet) {
      raised = fail(error_text(error, "no answer on the session bus"));
      break;
    }
    g_clear_error(&error);
    if (g_get_monotonic_time() >= deadline) {
      raised = fail("the running program answers on no session bus");
      break;
    }
    g_usleep(kAskAgainMicroseconds);
  }
  g_variant_unref(request);
  g_object_unref(bus);
  return raised;
}

}  // namespace shell
