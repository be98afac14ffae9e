#pragma once
// One program per user's folders. The program that holds the folders answers on the
// session bus under their hand-over id (hand_over_id.h); a later start on the same
// folders asks it there to bring its window to the front, and ends. A later start only
// asks: it never owns the name, so it can never stand in the running program's place.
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

// The holder's side: owns `id` on the session bus for the rest of the program's life,
// queued behind any other owner until it lets go, and presents the host's first window
// on every request. Returns at once (nothing waits on the bus before the window shows);
// what keeps later starts from reaching the window is said on standard error.
void answer_later_starts(WindowHost& host, const std::string& id);

// The later start's side: asks the program answering under `id` to present its window,
// waiting a while for a holder that has not taken its name yet. A failure says why it
// could not be reached.
Status raise_running_window(const std::string& id, const StartupTokens& tokens);

}  // namespace shell
