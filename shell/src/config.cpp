/*
 * Turns the application's JSON configuration text into an AppConfiguration. Each known key is
 * copied into its field only when present, so an absent key keeps the field's default. The top
 * level, the security block with its asset scope, the window list and the protected store keys are
 * read in turn. A value of the wrong type surfaces as a Json exception, which is caught once and
 * turned into a failure message.
 */
#include "shell/config.h"

namespace shell {

namespace {

// Leaves into untouched when key is absent; a present value that cannot convert to T throws, and
// parse_app_configuration catches it.
template <class T>
void take(const Json& object, const char* key, T& into) {
  auto found = object.find(key);
  if (found != object.end()) into = found->get<T>();
}

WindowSettings window_from(const Json& j) {
  WindowSettings w;
  take(j, "label", w.label);
  take(j, "url", w.url);
  take(j, "title", w.title);
  take(j, "width", w.width);
  take(j, "height", w.height);
  take(j, "create", w.create_at_startup);
  take(j, "visible", w.visible);
  take(j, "focus", w.focus);
  take(j, "resizable", w.resizable);
  take(j, "maximizable", w.maximizable);
  take(j, "minimizable", w.minimizable);
  take(j, "closable", w.closable);
  take(j, "decorations", w.decorations);
  take(j, "shadow", w.shadow);
  take(j, "maximized", w.maximized);
  take(j, "fullscreen", w.fullscreen);
  take(j, "alwaysOnTop", w.always_on_top);
  take(j, "alwaysOnBottom", w.always_on_bottom);
  take(j, "visibleOnAllWorkspaces", w.visible_on_all_workspaces);
  take(j, "transparent", w.transparent);
  take(j, "contentProtected", w.content_protected);
  take(j, "skipTaskbar", w.skip_taskbar);
  take(j, "incognito", w.incognito);
  take(j, "browserExtensions", w.browser_extensions);
  take(j, "zoomHotkeys", w.zoom_hotkeys);
  take(j, "dragDropToPage", w.drag_drop_to_page);
  return w;
}

}  // namespace

Result<AppConfiguration> parse_app_configuration(std::string_view json_text) {
  // With exceptions turned off, bad text yields a discarded value instead of throwing, and the
  // next line checks for it.
  Json j = Json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("the configuration is not a JSON object");
  try {
    AppConfiguration c;
    take(j, "productName", c.product_name);
    take(j, "version", c.version);
    take(j, "identifier", c.identifier);
    take(j, "frontendDist", c.frontend_dist);
    // A security entry that is present but is not an object makes the following value() call
    // throw, which is reported as a wrong type.
    const Json& security = j.value("security", Json::object());
    // Only whether csp is present and not null is kept, not its value: a missing key and an
    // explicit null both give false.
    c.content_security_policy = !security.value("csp", Json(nullptr)).is_null();
    const Json& assets = security.value("assetProtocol", Json::object());
    take(assets, "enable", c.asset_protocol);
    const Json& scope = assets.value("scope", Json::object());
    take(scope, "allow", c.asset_scope.allow);
    take(scope, "deny", c.asset_scope.deny);
    // Each window starts from WindowSettings defaults and keeps its place in the array.
    for (const auto& window : j.value("windows", Json::array())) c.windows.push_back(window_from(window));
    const Json& store = j.value("store", Json::object());
    for (const auto& entry : store.value("protectedKeys", Json::array())) {
      // at() makes path and key required, so an entry that lacks either throws and fails the whole
      // parse.
      c.protected_store_keys.push_back({entry.at("path").get<std::string>(), entry.at("key").get<std::string>()});
    }
    // Checked only after everything is read, so a type error is reported in preference to a
    // missing identifier.
    if (c.identifier.empty()) return fail("the configuration names no identifier");
    return c;
  } catch (const Json::exception& error) {
    return fail(std::string("the configuration holds a value of the wrong type: ") + error.what());
  }
}

}  // namespace shell
