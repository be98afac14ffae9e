#pragma once
// What the SQL module's connections and pools are set to, in one place.
#include <cstddef>

namespace shell::modules {

// Connections per open database: statements of different callers run side by side up
// to this many, each on its own thread.
inline constexpr std::size_t kConnectionsPerDatabase = 4;

// How long a statement waits for another connection's lock before it fails.
inline constexpr int kSqlBusyTimeoutMs = 5000;

}  // namespace shell::modules
