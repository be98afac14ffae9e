#pragma once
// One program per user's folders. The program that holds the folders answers on the
// session bus under their hand-over id (hand_over_id.h); a later start on the same
// folders finds it there and asks it to bring its window to the front, and ends.
#include <string>

#include "shell/result.h"
#include "window_host_state.h"

namespace shell {

// What a start carries for the window it raises, read from its environment before GTK
// takes it: the startup notification id (X11) and the activation token (Wayland).
struct StartupTokens {
  std::string startup_id;
  std::string activation_token;
};
StartupTokens startup_tokens_of_environment();

// The holder's side: from now on a later start's request presents the host's first
// window. A failure only means that later starts cannot raise it.
Status answer_later_starts(WindowHost& host, const std::string& id);

// The later start's side: asks the program answering under `id` to present its window.
// A failure says why it could not be reached.
Status raise_running_window(const std::string& id, const StartupTokens& tokens);

}  // namespace shell
