#pragma once
// One key-value store file: its values in memory and their JSON file in the data
// folder. Values of protected keys are held in the clear in memory only; the file holds
// a protected text in their place (shell/secret_protection.h).
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/ipc.h"
#include "shell/result.h"
#include "shell/secret_protection.h"

namespace shell::modules {

struct StoreFile {
  std::filesystem::path path;
  std::vector<std::string> protected_keys;
  std::string application;  // owner of the protected values

  std::mutex mutex;  // every operation on the fields below holds it
  Json values = Json::object();
  // Protected values whose text could not be recovered: written back unchanged, and
  // failing `get` until they are set or deleted.
  struct Unreadable {
    std::string text;
    std::string reason;
  };
  std::map<std::string, Unreadable> unreadable;
  // The protected texts that the file holds now, with the clear value (JSON text) that
  // each stands for, so that an unchanged value is not protected afresh at every save.
  struct Sealed {
    std::string clear_json;
    std::string text;
  };
  std::map<std::string, Sealed> sealed;

  bool is_protected(const std::string& key) const;
};

// (Re)reads the file; a missing file is an empty store. A protected value is recovered;
// one found in the clear is taken as it stands.
Status load_store_file(StoreFile& store);

// Writes the values to the file atomically, protected keys protected. When a value
// cannot be protected nothing is written.
Status save_store_file(StoreFile& store);

}  // namespace shell::modules
