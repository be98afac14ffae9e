/*
 * Reads the bridge's `items` argument into ExportItem records. Each element may be an object, read
 * key by key with unknown keys skipped, or a positional array read in field order; any other
 * element fails with an invalid-type text. The first failing element stops the whole read, and
 * each failure is the reader's own text, left for the caller to wrap.
 */
#include "audit_export/export_item.h"

#include <fmt/format.h>

#include "shell/args.h"

namespace quillmark {

namespace {

using shell::fail;
using shell::Json;

// The array form must hold exactly this many elements; reading stops at this count even when more
// are present, and the length is judged only afterwards.
constexpr std::size_t kItemFields = 4;

shell::Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return fail(shell::invalid_type_text(value, "a string"));
  return value.get<std::string>();
}

// Null stands for "none", like a missing key.
shell::Result<std::optional<std::string>> read_optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>{};
  auto text = read_text(value);
  if (!text) return text.failure();
  return std::optional<std::string>{std::move(*text)};
}

// Keys are visited in the object's own order, so a mistyped value is reported before a
// missing key; unknown keys are skipped.
shell::Result<ExportItem> read_item_object(const Json& object) {
  std::optional<std::string> image_path;
  std::optional<std::string> dispense_date;
  ExportItem item;
  for (const auto& [key, value] : object.items()) {
    if (key == "image_path" || key == "dispense_date") {
      auto text = read_text(value);
      if (!text) return text.failure();
      (key == "image_path" ? image_path : dispense_date) = std::move(*text);
    } else if (key == "hospital" || key == "patient_name") {
      auto text = read_optional_text(value);
      if (!text) return text.failure();
      (key == "hospital" ? item.hospital : item.patient_name) = std::move(*text);
    }
  }
  // `image_path` is checked first, so an object missing both required keys reports `image_path`.
  if (!image_path) return fail("missing field `image_path`");
  if (!dispense_date) return fail("missing field `dispense_date`");
  item.image_path = std::move(*image_path);
  item.dispense_date = std::move(*dispense_date);
  return item;
}

// Elements are read in order before the length is judged, so a mistyped element wins
// over a wrong length.
shell::Result<ExportItem> read_item_array(const Json& array) {
  const std::size_t count = array.size();
  ExportItem item;
  // The cap means a six-element array still reads only its first four elements before the length
  // check refuses it.
  for (std::size_t index = 0; index < count && index < kItemFields; ++index) {
    const Json& element = array[index];
    // Indices 0 and 1 are required strings; indices 2 and 3 accept null as none.
    if (index < 2) {
      auto text = read_text(element);
      if (!text) return text.failure();
      (index == 0 ? item.image_path : item.dispense_date) = std::move(*text);
    } else {
      auto text = read_optional_text(element);
      if (!text) return text.failure();
      (index == 2 ? item.hospital : item.patient_name) = std::move(*text);
    }
  }
  if (count < kItemFields) {
    return fail(fmt::format("invalid length {}, expected struct ExportItem with 4 elements", count));
  }
  if (count > kItemFields) return fail(fmt::format("invalid length {}, expected fewer elements in array", count));
  return item;
}

}  // namespace

shell::Result<std::vector<ExportItem>> read_export_items(const Json& value) {
  if (!value.is_array()) return fail(shell::invalid_type_text(value, "a sequence"));
  std::vector<ExportItem> items;
  items.reserve(value.size());
  for (const Json& element : value) {
    // Starts as the type failure and is replaced only for an object or array, so an element such
    // as the number 5 keeps it.
    shell::Result<ExportItem> item = fail(shell::invalid_type_text(element, "struct ExportItem"));
    if (element.is_object()) item = read_item_object(element);
    if (element.is_array()) item = read_item_array(element);
    if (!item) return item.failure();
    items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace quillmark
