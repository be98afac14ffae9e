/*
 * Creates the common item save dialog and sets it up from the JSON options: title, file types,
 * default extension, and starting folder and file name. It then shows the dialog modally. The
 * answer is the chosen file-system path, nothing on cancel, or a failure that carries the system's
 * error text.
 */
#include "save_dialog.h"

#include <shobjidl.h>

#include <filesystem>
#include <vector>

#include "com_handler.h"
#include "hresult_text.h"
#include "wide_text.h"

namespace shell {

namespace {

// Non-object options, missing keys and non-string values all read as empty.
std::string text_option(const Json& options, const char* key) {
  if (!options.is_object()) return {};
  auto found = options.find(key);
  return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// names and patterns run in parallel, one entry per kept filter.
struct FileTypes {
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  std::wstring default_extension;
};

// {name:"Text", extensions:["md","txt"]} gives the pattern "*.md;*.txt" and the default extension
// "md"; "*" becomes "*.*" and never sets the default.
FileTypes file_types(const Json& options) {
  FileTypes types;
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return types;
  for (const auto& entry : options["filters"]) {
    if (!entry.is_object()) continue;
    std::wstring pattern;
    if (entry.contains("extensions") && entry["extensions"].is_array()) {
      for (const auto& extension : entry["extensions"]) {
        if (!extension.is_string()) continue;
        std::string text = extension.get<std::string>();
        if (!pattern.empty()) pattern += L";";
        pattern += text == "*" ? L"*.*" : L"*." + to_wide(text);
        // Only the first extension that is not a wildcard, across all filters, becomes the
        // default.
        if (types.default_extension.empty() && text != "*") types.default_extension = to_wide(text);
      }
    }
    // A filter with no usable extension is dropped, name included, which keeps the two vectors
    // aligned.
    if (pattern.empty()) continue;
    types.names.push_back(to_wide(text_option(entry, "name")));
    types.patterns.push_back(pattern);
  }
  return types;
}

// A path that is an existing absolute directory only sets the folder. Any other path sets the file
// name from its last part, and sets the folder from its parent when that parent exists.
void apply_default_path(IFileSaveDialog* dialog, const std::string& default_path) {
  if (default_path.empty()) return;
  std::filesystem::path path(to_wide(default_path));
  // Errors from is_directory are absorbed, so an unreadable path counts as no directory.
  std::error_code error;
  std::filesystem::path folder;
  if (path.is_absolute() && std::filesystem::is_directory(path, error)) {
    folder = path;
  } else {
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error)) folder = path.parent_path();
    // "C:\docs\a.md" names "a.md" in C:\docs; a bare "a.md" has no parent and sets the name only.
    dialog->SetFileName(path.filename().c_str());
  }
  if (folder.empty()) return;
  ComRef<IShellItem> item;
  if (SUCCEEDED(
          SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(item.put())))) {
    dialog->SetFolder(item.get());
  }
}

}  // namespace

SaveAnswer show_save_dialog(HWND parent, const Json& options) {
  ComRef<IFileSaveDialog> dialog;
  HRESULT made = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                  reinterpret_cast<void**>(dialog.put()));
  if (FAILED(made)) return fail("cannot open the save dialog: " + hresult_text(made));

  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  // The dialog's own options are kept, with overwrite confirmation, file-system results and an
  // existing folder added.
  dialog->SetOptions(flags | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  std::string title = text_option(options, "title");
  if (!title.empty()) dialog->SetTitle(to_wide(title).c_str());
  FileTypes types = file_types(options);
  std::vector<COMDLG_FILTERSPEC> specs;
  // The specs point into `types`, which lives until after Show returns.
  for (std::size_t i = 0; i < types.names.size(); ++i)
    specs.push_back({types.names[i].c_str(), types.patterns[i].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  // Without it a name typed without its ending is saved without one.
  if (!types.default_extension.empty()) dialog->SetDefaultExtension(types.default_extension.c_str());
  apply_default_path(dialog.get(), text_option(options, "defaultPath"));

  HRESULT shown = dialog->Show(parent);
  // Cancelling gives an empty answer, not a failure.
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::string>{};
  if (FAILED(shown)) return fail("the save dialog failed: " + hresult_text(shown));
  ComRef<IShellItem> chosen;
  // A missing result after a successful Show also reads as a cancel.
  if (FAILED(dialog->GetResult(chosen.put())) || !chosen) return std::optional<std::string>{};
  LPWSTR path = nullptr;
  HRESULT named = chosen->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(named)) return fail("the chosen file has no path: " + hresult_text(named));
  return std::optional<std::string>(take_co_text(path));
}

}  // namespace shell
