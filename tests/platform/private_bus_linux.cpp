/*
 * Starts a throwaway dbus-daemon with a permissive configuration written into the given folder,
 * reads the address it prints once it listens, and points DBUS_SYSTEM_BUS_ADDRESS at it.
 * NoSystemBus instead points the variable at a socket path that nothing creates. Both save the
 * variable's earlier value through current() when constructed and put it back with restore() when
 * destroyed, so nested objects restore correctly only if they are destroyed in reverse order. The
 * daemon's stdout comes back through a pipe and its stderr goes to bus.log, whose text is added to
 * error() when no address arrives.
 */
#include "platform/private_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Passed to posix_spawn so the daemon inherits this process's environment.
extern char** environ;

namespace qm::testing {
namespace {

constexpr const char* kVariable = "DBUS_SYSTEM_BUS_ADDRESS";

std::optional<std::string> current() {
  const char* v = std::getenv(kVariable);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const std::optional<std::string>& previous) {
  if (previous)
    ::setenv(kVariable, previous->c_str(), 1);
  else
    ::unsetenv(kVariable);
}

// Anyone may own any name and call anything: the policy is not under test.
std::string config(const std::string& socket) {
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=)" +
         socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// The first line the daemon prints: its address, once it listens.
std::string readLine(int fd, std::string& error) {
  // Gathers chunks until a newline arrives and keeps only the text before it. A read may return
  // part of a line or more than one line.
  std::string line;
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Each wait is bounded, but the loop runs it again after every chunk without a newline.
    const int ready = ::poll(&p, 1, 20000);  // a daemon that never starts must not hang the test
    if (ready <= 0) {
      error = "dbus-daemon printed no address";
      return {};
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      error = "dbus-daemon ended before it printed its address";
      return {};
    }
    line.append(buf, static_cast<std::size_t>(n));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

// previous_ is taken before anything changes, so the destructor restores the same value even if
// the start fails. The variable is set only on success.
PrivateBus::PrivateBus(const std::string& dir) : previous_(current()) {
  const std::string conf = dir + "/bus.conf";
  std::ofstream(conf) << config(dir + "/system_bus_socket");

  int fds[2];
  // With O_CLOEXEC the daemon does not inherit the read end. dup2 onto fd 1 yields a descriptor
  // without close-on-exec, so stdout still reaches the pipe.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // Its complaints (as root without the right to raise its file limit) go
  // to a log that error() shows when it does not start.
  const std::string log = dir + "/bus.log";
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string conf_flag = "--config-file=" + conf;
  const char* argv[] = {"dbus-daemon", conf_flag.c_str(), "--nofork", "--nopidfile", "--print-address", nullptr};
  const int rc = ::posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    error_ = std::string("dbus-daemon: ") + std::strerror(rc);
  } else {
    // The parent closed its write end above, so read returns 0 when the daemon exits instead of
    // waiting out the poll timeout.
    address_ = readLine(fds[0], error_);
  }
  ::close(fds[0]);
  // The log text follows the reason after ": ", for example "dbus-daemon printed no address:
  // <log>".
  if (address_.empty()) {
    std::ifstream in(log);
    error_ += std::string(": ") + std::string(std::istreambuf_iterator<char>(in), {});
  }
  if (!address_.empty()) ::setenv(kVariable, address_.c_str(), 1);
}

// waitpid is retried on EINTR so the daemon is reaped, not left as a zombie.
PrivateBus::~PrivateBus() {
  restore(previous_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// Nothing is created at dir/no-bus-here, so connecting to the system bus fails.
NoSystemBus::NoSystemBus(const std::string& dir) : previous_(current()) {
  ::setenv(kVariable, ("unix:path=" + dir + "/no-bus-here").c_str(), 1);
}

NoSystemBus::~NoSystemBus() { restore(previous_); }

}  // namespace qm::testing
