#pragma once
// The fixed configuration that the host carries from its build.
#include <string>
#include <vector>

#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

struct WindowSettings {
  std::string label;
  std::string url;  // a path of the embedded interface, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  bool create_at_startup = true;
  bool visible = true;
  bool focus = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool shadow = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool transparent = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool browser_extensions = false;
  bool zoom_hotkeys = false;
  // Dropped files go to the page's drop events; the host takes none itself.
  bool drag_drop_to_page = true;
};

struct AssetScope {
  std::vector<std::string> allow;  // patterns with $APPDATA and **
  std::vector<std::string> deny;
};

// A store value that is never written to its file in the clear: `key` of the store
// file `path` (relative to the data folder).
struct ProtectedStoreKey {
  std::string path;
  std::string key;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  bool content_security_policy = false;
  bool asset_protocol = true;
  AssetScope asset_scope;
  std::string frontend_dist;
  std::vector<ProtectedStoreKey> protected_store_keys;
};

// Reads the configuration data file (JSON). Fails with a text naming the bad field.
Result<AppConfiguration> parse_app_configuration(std::string_view json_text);

}  // namespace shell
