/*
 * Process entry for the window build: returns 0 once run returns.
 */
#include "lib/run.h"

namespace quillmark {

int app_main() {
  run();
  return 0;
}

}  // namespace quillmark

int main() { return quillmark::app_main(); }
