#include "shell/file_write.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "shell/replacement_steps.h"
#include "shell/secure_random.h"

namespace shell {

namespace {

using Char = std::filesystem::path::value_type;
using Text = std::filesystem::path::string_type;

std::atomic<const ReplacementSteps*> steps_for_testing{nullptr};

// Built in the path's own characters: ASCII only, nothing for a code page to change.
Text ascii(std::string_view text) {
  Text out;
  for (char c : text) out += Char(c);
  return out;
}

// A unit that continues a character begun before it: a UTF-8 continuation byte, or the
// low half of a UTF-16 surrogate pair.
bool continues_a_character(Char unit) {
  if constexpr (sizeof(Char) == 1) {
    return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
  } else {
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }
}

std::filesystem::path folder_of(const std::filesystem::path& file) {
  const auto folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

const ReplacementSteps& replacement_steps() {
  const ReplacementSteps* steps = steps_for_testing.load();
  return steps != nullptr ? *steps : system_replacement_steps();
}

void use_replacement_steps_for_testing(const ReplacementSteps* steps) { steps_for_testing.store(steps); }

Text hidden_name(const std::filesystem::path& name, const Text& suffix, std::size_t name_max) {
  Text kept = name.native();
  const std::size_t room = name_max > suffix.size() + 1 ? name_max - suffix.size() - 1 : 0;
  if (kept.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && continues_a_character(kept[cut])) --cut;
    kept.resize(cut);
  }
  return Char('.') + kept + suffix;
}

Text replacement_copy_prefix(const std::filesystem::path& target) {
  // The six places that the unique part fills.
  Text name = hidden_name(target.filename(), ascii(".tmp-XXXXXX"), longest_name_in(folder_of(target)));
  name.resize(name.size() - 6);
  return name;
}

Result<std::filesystem::path> partial_path_beside(const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (auto filled = fill_secure_random(random); !filled) return filled.failure();
  constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".";
  for (std::uint8_t byte : random) {
    suffix += kDigits[byte >> 4];
    suffix += kDigits[byte & 0xF];
  }
  suffix += ".partial";
  return target.parent_path() / hidden_name(target.filename(), ascii(suffix), longest_name_in(folder_of(target)));
}

Replacement commit_replacement(std::intptr_t handle, const std::filesystem::path& temporary,
                               const std::filesystem::path& target) {
  const ReplacementSteps& steps = replacement_steps();
  // The order is what makes it durable: the bytes on the disk before the name points at
  // them, and the name on the disk before anyone is told.
  auto placed = steps.flush(handle);
  auto closed = steps.close(handle);
  if (placed) placed = std::move(closed);
  if (placed) placed = steps.move(temporary, target);
  if (!placed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return {std::move(placed), false};
  }
  return {steps.sync_folder(folder_of(target)), true};
}

Status ReplacingFileWriter::commit() {
  if (temporary_.empty()) return close();
  const std::intptr_t handle = std::exchange(handle_, -1);
  auto outcome = commit_replacement(handle, temporary_, target_);
  // Either removed or now the target's: nothing is left to discard.
  temporary_.clear();
  return std::move(outcome.done);
}

}  // namespace shell
