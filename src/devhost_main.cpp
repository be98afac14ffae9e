// quillmark-devhost: the application's start-up minus the window, served over
// loopback HTTP for browser tests and interface work. Never packaged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/app_definition.h"
#include "lib/run.h"
#include "shell/host.h"

// Arguments are read in pairs: "--port" counts only when a value follows it, and any other
// argument, or a "--port" with nothing after it, prints the usage line and exits with status 2.
int main(int argc, char** argv) {
  shell::LoopbackOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: quillmark-devhost [--port N]\n");
      return 2;
    }
  }
  // The base URL goes on its own line and is flushed at once, so a process reading standard output
  // through a pipe sees it as soon as serving starts.
  options.on_serving = [](const std::string& base_url) {
    std::printf("%s\n", base_url.c_str());
    std::fflush(stdout);
  };
  // The same context and definition as the window build; any failure here or in the host ends the
  // process with status 101.
  auto context = quillmark::startup_context_or_exit();
  auto definition = quillmark::build_app_definition(context);
  auto ran = shell::run_loopback_host(std::move(definition), std::move(context), std::move(options));
  if (!ran) quillmark::exit_startup_failure(ran.error());
  return 0;
}
