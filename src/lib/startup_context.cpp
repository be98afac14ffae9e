/*
 * Builds the start-up context from data embedded in the executable. The app configuration, the
 * capability table and the window icon are looked up by path in the config table, and the
 * interface table is passed on whole. Each step returns its failure at once, so a context is made
 * only when all three files exist and both JSON files parse.
 */
#include "lib/startup_context.h"

#include "shell/capability.h"

extern const shell::EmbeddedFile config_files_table[];
extern const std::size_t config_files_count;
extern const shell::EmbeddedFile interface_files_table[];
extern const std::size_t interface_files_count;

namespace quillmark {

namespace {

shell::Result<std::string> config_text(std::string_view path) {
  const auto* file = shell::find_embedded({config_files_table, config_files_count}, path);
  if (file == nullptr) return shell::fail(std::string("missing built-in file ") + std::string(path));
  // The size is given explicitly, so binary data such as the PNG icon is copied whole, zero bytes
  // included.
  return std::string(reinterpret_cast<const char*>(file->data), file->size);
}

}  // namespace

shell::Result<shell::StartupContext> build_startup_context() {
  auto app_json = config_text("/config/app.json");
  if (!app_json) return app_json.failure();
  auto config = shell::parse_app_configuration(*app_json);
  if (!config) return config.failure();

  auto capabilities_json = config_text("/config/capabilities.json");
  if (!capabilities_json) return capabilities_json.failure();
  auto capabilities = shell::Json::parse(*capabilities_json, nullptr, false);
  if (capabilities.is_discarded()) return shell::fail("the capability table is not valid JSON");
  // The table is parsed here only to check it; the context keeps the raw JSON.
  if (auto table = shell::parse_capability_table(capabilities); !table) return table.failure();

  auto icon = config_text("/icons/32x32.png");
  if (!icon) return icon.failure();

  shell::StartupContext context;
  context.config = std::move(*config);
  context.capabilities = std::move(capabilities);
  context.interface_files = shell::EmbeddedFiles(interface_files_table, interface_files_count);
  context.window_icon_png.assign(icon->begin(), icon->end());
  return context;
}

}  // namespace quillmark
