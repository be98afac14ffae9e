#pragma once
// One record of the audit export and the reader of the `items` argument.
#include <optional>
#include <string>
#include <vector>

#include "shell/ipc.h"
#include "shell/result.h"

namespace quillmark {

struct ExportItem {
  std::string image_path;  // bare file name under images/
  std::string dispense_date;
  std::optional<std::string> hospital;
  std::optional<std::string> patient_name;
};

// Reads the `items` value: an array whose elements are objects with the four keys, or
// arrays of exactly four elements in key order. The failure is the reader's own text
// ("missing field `image_path`", "invalid type: ..."), not yet wrapped for the bridge.
shell::Result<std::vector<ExportItem>> read_export_items(const shell::Json& value);

}  // namespace quillmark
