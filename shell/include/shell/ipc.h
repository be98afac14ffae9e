#pragma once
// One bridge call and its reply, independent of the transport that carried them.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace shell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct IpcRequest {
  std::string command;
  // A call carries either a JSON payload (usually an object) or raw bytes.
  bool raw = false;
  Json json = Json::object();
  Bytes bytes;
  // Extra headers of a raw-bytes call (for example `path` of a file write),
  // names in lower case.
  std::map<std::string, std::string> headers;
  // Set when the transport could not take the payload as it came (nesting too deep,
  // say): the call fails with this text before anything runs.
  std::string unreadable;
  // Who called: the origin of the calling page and the label of its window.
  std::string origin;
  std::string window_label;
};

struct IpcReply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  Json json;  // null for a command without a value
  Bytes bytes;
  std::string error;

  static IpcReply value(Json value) { return {Kind::json, std::move(value), {}, {}}; }
  static IpcReply null() { return {Kind::json, nullptr, {}, {}}; }
  static IpcReply raw_bytes(Bytes data) { return {Kind::bytes, nullptr, std::move(data), {}}; }
  static IpcReply failure(std::string text) { return {Kind::error, nullptr, {}, std::move(text)}; }

  bool failed() const { return kind == Kind::error; }
};

}  // namespace shell
