// Runs a piece of a test in a forked child, so that what it does to its own
// process (an alarm for a call that may wait for ever, a system-call filter
// of syscall_filter_linux.h) stays there.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace qm {

// Runs `body` in a child that its alarm ends after `alarm_seconds`, and
// returns the text the body gave back, or how the child ended when it did
// not end by itself.
inline std::string TextFromChild(const std::function<std::string()>& body, unsigned alarm_seconds = 60) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(alarm_seconds);
    const std::string text = body();
    (void)!::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
  return text;
}

}  // namespace qm
