#pragma once
// A second start of the program on folders in use hands over to the program already
// running on them: that program's window is found by its class and process and asked
// to come forward, restored when it was minimised.
//
// The second process passes its right to take the foreground on
// (AllowSetForegroundWindow): it was just started by the user, so Windows grants it
// that right, while the running program, in the background, has it not. The running
// window then restores and activates itself on its own thread, in order with its own
// messages (its web view is shown again through WM_SIZE).
#include <windows.h>

#include <optional>

namespace shell {

// The message a window of the program answers by coming forward.
UINT activation_message();

// Finds the top-level window of the program's class that process `holder` owns (of
// any process when it is not known) and asks it to come forward, waiting a few
// seconds for its answer. False when there is no such window or it did not answer.
bool activate_running_window(std::optional<DWORD> holder);

// What a window does on activation_message; answers the value the asking side waits for.
LRESULT come_forward(HWND window);

}  // namespace shell
