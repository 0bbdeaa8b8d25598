// The process runner on Linux (pipe2 is its own): posix_spawn into a process group of
// its own, one pipe for both streams, poll, and SIGKILL to the whole group
// at the limit, on cancellation, and for anything left behind at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/fs_posix.h"
#include "base/scope_exit.h"
#include "platform/run_program.h"

extern char** environ;

namespace qm::platform {
namespace {

constexpr int kPollMs = 10;

// Owns the spawned process: on every way out its group is killed and the
// process reaped, so no child and no zombie outlives the call.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) (void)reap();
  }

  // True once the process has ended; it stays a zombie, so its pid (and
  // with it the group id) cannot be reused before reap().
  bool exited() const {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      if (errno != EINTR) return true;
    }
    return info.si_pid == pid_;
  }

  // Kills whatever is left of the group, then collects the exit status.
  int reap() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::string statusText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal: ") + ::strsignal(WTERMSIG(status));
  return "unknown wait status " + std::to_string(status);
}

Error failure(const std::string& output, const std::string& reason) {
  return Error::fault(FaultCode::access, output + ": " + reason);
}

// Reads what is ready without blocking. False at end of file.
bool drain(int fd, std::string& out) {
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > kRunOutputLimit) return false;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? true : false;
  }
}

}  // namespace

Result<std::string> Run(const Context& ctx, const std::string& exe, const std::vector<std::string>& args,
                        Context::Clock::duration limit) {
  auto [run_ctx, cancel] = Context::WithTimeout(ctx, limit);
  ScopeExit cancel_on_exit([&cancel] { cancel(); });

  if (auto e = run_ctx.err()) return fail(failure("", e->text()));

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(failure("", "pipe: " + std::string(std::strerror(errno))));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // Only this side polls; the program gets an ordinary blocking stream.
  ::fcntl(read_end.get(), F_SETFL, O_NONBLOCK);

  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(&setup.actions, write_end.get(), 2);
  // A group of its own, so one kill reaches everything the program starts;
  // default signal handling and an empty mask whatever this process uses.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setpgroup(&setup.attr, 0);
  ::posix_spawnattr_setsigmask(&setup.attr, &none);
  ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  ::posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (int rc = ::posix_spawn(&pid, exe.c_str(), &setup.actions, &setup.attr, argv.data(), environ); rc != 0) {
    return fail(failure("", "start " + exe + ": " + std::strerror(rc)));
  }
  Child child(pid);
  write_end.reset();  // only the child writes now, so its end brings end of file

  std::string output;
  bool open = true;
  while (true) {
    if (auto e = run_ctx.err()) {
      child.reap();
      if (open) drain(read_end.get(), output);  // what it printed before the kill
      return fail(failure(output, e->text()));
    }
    if (open) {
      pollfd p{read_end.get(), POLLIN, 0};
      const int n = ::poll(&p, 1, kPollMs);
      if (n > 0) open = drain(read_end.get(), output);
      if (output.size() > kRunOutputLimit) {
        child.reap();
        return fail(failure(output, "output exceeds " + std::to_string(kRunOutputLimit) + " bytes"));
      }
      if (n > 0 && open) continue;
    } else {
      run_ctx.sleepFor(std::chrono::milliseconds(kPollMs));
    }
    // The program may have ended while something it started still holds
    // the pipe; take what is there and stop waiting for the end of file.
    if (child.exited()) {
      if (open) drain(read_end.get(), output);
      break;
    }
  }
  const int status = child.reap();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(failure(output, statusText(status)));
  return output;
}

}  // namespace qm::platform
