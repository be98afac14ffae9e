#pragma once
// How a window brings its page back after its web process ended: the first time at once,
// then a few more times a little later each, and after that no more until the pharmacist
// asks for it. A web process that dies on every start would otherwise be started again
// and again, a core busy and the window blank, until the engine itself gives up and ends
// the program. Both window transports keep one of these per window.
#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace shell {

using ReloadClock = std::chrono::steady_clock;

// At most kMaxReloadsInSpell reloads within kReloadSpell of each other.
inline constexpr int kMaxReloadsInSpell = 3;
inline constexpr std::chrono::seconds kReloadSpell{60};

struct ReloadPacing {
  std::deque<ReloadClock::time_point> recent_reloads;  // within the spell, oldest first
  bool gave_up = false;                                // the failure page was shown
};

struct ReloadStep {
  enum class Kind {
    reload,             // load the window's own page after `delay`
    show_failure_page,  // the reloads are spent: show web_process_failure_page(), once
    nothing,            // the failure page was shown already: leave the view alone
  };
  Kind kind = Kind::nothing;
  std::chrono::milliseconds delay{0};
};

// What to do now that the web process has ended once more, at `now`.
ReloadStep next_reload_step(ReloadPacing& pacing, ReloadClock::time_point now);

// The pharmacist asked for the page again (the failure page's button): a fresh spell.
void restart_reload_pacing(ReloadPacing& pacing);

// The page shown when the reloads are spent: in Traditional Chinese, standing alone (no
// script, style or font from elsewhere), with a button that loads `page_address` again.
std::string web_process_failure_page(std::string_view product_name, std::string_view page_address);

}  // namespace shell
