/*
 * Paces automatic reloads after the web page's process fails, and builds the page shown when it
 * stops trying. next_reload_step keeps the times of reloads made within kReloadSpell: the first
 * reload goes at once and later ones wait longer. Once kMaxReloadsInSpell have happened, it gives
 * up, asks for the failure page and stays quiet until restart_reload_pacing is called.
 */
#include "shell/reload_pacing.h"

#include <array>

namespace shell {

namespace {

// The second reload waits a second, the third three: long enough for a machine short of
// memory to free some, short enough that a pharmacist does not wonder.
constexpr std::array<std::chrono::milliseconds, kMaxReloadsInSpell> kDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(1000), std::chrono::milliseconds(3000)};

// Escapes the five characters that can end text or an attribute value in HTML, so the names and
// addresses put into the page stay literal.
std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

ReloadStep next_reload_step(ReloadPacing& pacing, ReloadClock::time_point now) {
  // After giving up, nothing happens until restart_reload_pacing clears the flag.
  if (pacing.gave_up) return {ReloadStep::Kind::nothing, {}};
  // Reloads older than kReloadSpell no longer count, so a page that stays up long enough starts
  // again with no delay.
  while (!pacing.recent_reloads.empty() && now - pacing.recent_reloads.front() >= kReloadSpell) {
    pacing.recent_reloads.pop_front();
  }
  const auto done = pacing.recent_reloads.size();
  // Example: three reloads within the spell leave done at 3, the number of delays, so the fourth
  // failure shows the failure page instead.
  if (done >= kDelays.size()) {
    pacing.gave_up = true;
    pacing.recent_reloads.clear();
    return {ReloadStep::Kind::show_failure_page, {}};
  }
  pacing.recent_reloads.push_back(now);
  // done also picks the delay: 0 ms for the first reload, 1000 ms for the second and 3000 ms for
  // the third.
  return {ReloadStep::Kind::reload, kDelays[done]};
}

void restart_reload_pacing(ReloadPacing& pacing) {
  pacing.gave_up = false;
  pacing.recent_reloads.clear();
}

// Both inserted values are escaped, and the address becomes the target of the reload link.
std::string web_process_failure_page(std::string_view product_name, std::string_view page_address) {
  const std::string product = html_escaped(product_name);
  const std::string address = html_escaped(page_address);
  return "<!doctype html>\n<html lang=\"zh-Hant\"><head><meta charset=\"utf-8\"><title>" + product +
         "</title>\n<style>body{font-family:sans-serif;margin:0;display:flex;align-items:center;justify-content:center;"
         "height:100vh;background:#f8fafc;color:#1e293b}main{max-width:36em;padding:2em;text-align:center}"
         "h1{font-size:1.4em}a{display:inline-block;margin-top:1em;padding:.6em 1.6em;border-radius:6px;"
         "background:#10b981;color:#fff;text-decoration:none;font-size:1.1em}</style></head>\n"
         "<body><main><h1>畫面無法顯示</h1>\n<p>" +
         product +
         " 的畫面接連意外結束，已停止自動重新載入。已入庫的處方箋都已保存；尚未入庫的內容需要重新輸入。</p>\n"
         "<p>請按「重新載入」再試一次；若仍無法顯示，請關閉 " +
         product + " 後重新開啟。</p>\n<a id=\"reload\" href=\"" + address + "\">重新載入</a></main></body></html>\n";
}

}  // namespace shell
