/*
 * Runs end_host once; the `ended` flag turns later calls into no-ops.
 */
#include "program_end.h"

namespace shell {

void end_program(WindowHost& host) {
  if (host.ended) return;
  host.ended = true;
  end_host(host.core);
}

}  // namespace shell
