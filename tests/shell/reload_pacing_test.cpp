/*
 * Checks how reloads are paced after the view's page ends. next_reload_step takes the shared
 * ReloadPacing state and the current time and returns one of three steps: reload after a delay,
 * show the failure page, or do nothing. restart_reload_pacing clears that state so the next end
 * reloads at once again. The failure page text is checked for escaping and for having no script
 * and no http address.
 */
#include "shell/reload_pacing.h"

#include <gtest/gtest.h>

namespace {

using shell::ReloadStep;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ReloadPacing, OneEndReloadsAtOnceAndRepeatedEndsAreSpacedThenStop) {
  shell::ReloadPacing pacing;
  const auto start = shell::ReloadClock::time_point{} + seconds(1000);
  // Ends one second apart: reloads after 0, 1000 and 3000 ms, the failure page on the fourth end,
  // then nothing.
  const std::pair<ReloadStep::Kind, milliseconds> expected[] = {
      {ReloadStep::Kind::reload, milliseconds(0)},    {ReloadStep::Kind::reload, milliseconds(1000)},
      {ReloadStep::Kind::reload, milliseconds(3000)}, {ReloadStep::Kind::show_failure_page, milliseconds(0)},
      {ReloadStep::Kind::nothing, milliseconds(0)},   {ReloadStep::Kind::nothing, milliseconds(0)},
  };
  int at = 0;
  for (const auto& [kind, delay] : expected) {
    auto step = shell::next_reload_step(pacing, start + seconds(at++));
    EXPECT_EQ(step.kind, kind) << "end " << at;
    EXPECT_EQ(step.delay, delay) << "end " << at;
  }
  // Even much later the view stays on the failure page until asked.
  EXPECT_EQ(shell::next_reload_step(pacing, start + seconds(3600)).kind, ReloadStep::Kind::nothing);
  shell::restart_reload_pacing(pacing);
  // After the restart the first end again reloads with no delay, even though the earlier ends were
  // counted.
  EXPECT_EQ(shell::next_reload_step(pacing, start + seconds(3601)).delay, milliseconds(0));
}

TEST(ReloadPacing, EndsFurtherApartThanTheSpellEachReloadAtOnce) {
  shell::ReloadPacing pacing;
  auto now = shell::ReloadClock::time_point{} + seconds(5);
  // Each end comes a full kReloadSpell after the last, so every one is counted as a first end.
  for (int i = 0; i < 10; ++i) {
    auto step = shell::next_reload_step(pacing, now);
    EXPECT_EQ(step.kind, ReloadStep::Kind::reload) << i;
    EXPECT_EQ(step.delay, milliseconds(0)) << i;
    now += shell::kReloadSpell;
  }
}

TEST(ReloadPacing, OnlyReloadsWithinTheSpellCount) {
  shell::ReloadPacing pacing;
  const auto start = shell::ReloadClock::time_point{} + seconds(5);
  shell::next_reload_step(pacing, start);
  shell::next_reload_step(pacing, start + seconds(50));
  // The first has left the spell: this is the second within it, not the third.
  auto step = shell::next_reload_step(pacing, start + seconds(61));
  EXPECT_EQ(step.kind, ReloadStep::Kind::reload);
  EXPECT_EQ(step.delay, milliseconds(1000));
}

TEST(ReloadPacing, FailurePageStandsAloneAndLinksThePageEscaped) {
  const std::string page =
      shell::web_process_failure_page("quill<mark>", "quillmark://localhost/index.html?a=1&b=\"2\"");
  EXPECT_NE(page.find("畫面無法顯示"), std::string::npos);
  EXPECT_NE(page.find(">重新載入</a>"), std::string::npos);
  // Inside the href, & becomes &amp; and each double quote becomes &quot;.
  EXPECT_NE(page.find("href=\"quillmark://localhost/index.html?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
  EXPECT_NE(page.find("quill&lt;mark&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);
}

}  // namespace
