/*
 * Runs the host binary once in a forked child, with its per-user folders moved under a given home
 * and, optionally, one folder read-only inside a private mount namespace. It collects the child's
 * standard output, standard error and exit status. The parent drains both pipes with poll until
 * each reaches end of file, kills the child once the guard time has passed, and then reaps it.
 */
#include "run_once.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lifecycle_testing {

namespace {

// In the child, before the program starts.
void make_read_only(const std::filesystem::path& folder) {
  // Standard error already points at the pipe here, so the message reaches the caller's `err`, and
  // kNotSetUp sets a failed setup apart from the program's own exit codes.
  const auto refuse = [](const char* step) {
    std::fprintf(stderr, "%s: %s\n", step, std::strerror(errno));
    _exit(kNotSetUp);
  };
  if (unshare(CLONE_NEWNS) != 0) refuse("unshare(CLONE_NEWNS)");
  // Without this the mounts would spread back to the namespace they came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("making / private");
  // Binding the folder onto itself creates a mount of its own, so the read-only remount that
  // follows affects only that folder.
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) refuse("bind mount");
  if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    refuse("remounting read-only");
  }
}

}  // namespace

Ended run_devhost_to_end(const std::filesystem::path& home, const std::filesystem::path& read_only, int guard_seconds) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The child's copies of the pipe ends are closed so that, once the child exits, the parent
    // sees end of file.
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    if (!read_only.empty()) make_read_only(read_only);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    std::string binary = std::string(QUILLMARK_BINARY_DIR) + "/quillmark-devhost";
    execl(binary.c_str(), binary.c_str(), "--port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Ended ended;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_pipes = 2;
  bool killed = false;
  while (open_pipes > 0) {
    if (!killed && std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // The 200 ms timeout lets the deadline be checked even when the child prints nothing.
    if (poll(fds, 2, 200) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      (i == 0 ? ended.out : ended.err).append(buffer, static_cast<std::size_t>(got));
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal maps to 128 plus its number, so SIGKILL (9) gives 137.
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

}  // namespace lifecycle_testing
