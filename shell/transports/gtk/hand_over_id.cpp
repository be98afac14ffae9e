#include "hand_over_id.h"

#include <cctype>
#include <charconv>
#include <cstdio>

#include "shell/file_identity.h"

namespace shell {

namespace {

// An application id's elements hold only letters, digits, '_' and '-' and never begin
// with a digit; the identifier's own elements are taken as they are.
std::string id_element(std::string_view text) {
  std::string element;
  for (char c : text) {
    bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    element += allowed ? c : '_';
  }
  if (element.empty() || std::isdigit(static_cast<unsigned char>(element.front()))) element.insert(0, "_");
  return element;
}

}  // namespace

std::optional<std::string> hand_over_id(std::string_view identifier, const std::filesystem::path& data_folder) {
  auto identity = file_identity(data_folder);
  if (!identity) return std::nullopt;
  std::string id;
  std::size_t start = 0;
  while (start <= identifier.size()) {
    std::size_t dot = identifier.find('.', start);
    if (dot == std::string_view::npos) dot = identifier.size();
    if (dot > start) id += id_element(identifier.substr(start, dot - start)) + ".";
    start = dot + 1;
  }
  if (id.empty()) id = "app.";  // an application id has two elements at least
  char element[48];
  std::snprintf(element, sizeof element, "i%llx_%llx", static_cast<unsigned long long>(identity->volume),
                static_cast<unsigned long long>(identity->file));
  return id + element;
}

std::uint32_t startup_time(std::string_view startup_id) {
  constexpr std::string_view marker = "_TIME";
  std::size_t at = startup_id.rfind(marker);
  if (at == std::string_view::npos) return 0;
  std::string_view digits = startup_id.substr(at + marker.size());
  std::uint32_t time = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return time;
}

}  // namespace shell
