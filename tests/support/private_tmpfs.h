#pragma once
// A small file system that fills up: a child process with a mount namespace of its own
// mounts a tmpfs and runs a piece of a test there, while no other process sees the mount.
// Making the namespace takes root; without it the test is skipped, never failed.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

struct TmpfsRun {
  bool ran = false;  // false: no namespace could be made; `text` says why
  std::string text;  // what the piece returned, or why it did not run
};

// Runs `piece` in a child process in which `mount_point` (an existing empty folder) is a
// tmpfs of `size` (as mount's size= takes it). The child's output is what `piece`
// returns; it shares no memory with the test, so the piece reports in that text.
inline TmpfsRun run_on_small_tmpfs(const std::filesystem::path& mount_point, const std::string& size,
                                   const std::function<std::string()>& piece) {
  if (::geteuid() != 0) return {false, "making a private mount namespace takes root"};
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, std::string("pipe: ") + std::strerror(errno)};
  const pid_t child = ::fork();
  if (child < 0) return {false, std::string("fork: ") + std::strerror(errno)};
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto say = [&](const std::string& text, int code) {
      for (std::size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(pipe_fds[1], text.data() + done, text.size() - done);
        if (written <= 0) break;
        done += static_cast<std::size_t>(written);
      }
      ::_exit(code);
    };
    if (::unshare(CLONE_NEWNS) != 0) say(std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno), 77);
    // Without this the mount would spread back to the namespace it came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      say(std::string("making / private: ") + std::strerror(errno), 77);
    }
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      say(std::string("mounting a tmpfs: ") + std::strerror(errno), 77);
    }
    say(piece(), 0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {false, text};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {true, "(the child process failed) " + text};
  return {true, text};
}

}  // namespace testing_support
