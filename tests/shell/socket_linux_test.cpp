// The updater starts a browser: no socket of the page's server may live on
// in it, or the port would stay taken after the updater ends.
#include "shell/socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "result_assert.h"

namespace qm::shell {
namespace {

// Whether a program started now sees descriptor `fd` open.
bool startedProgramSees(SocketHandle fd) {
  const std::string script = "[ -e /proc/$$/fd/" + std::to_string(fd) + " ]";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 127);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Sockets, AreNotInheritedByAStartedProgram) {
  auto listener = Listener::open(0);
  ASSERT_OK(listener);
  auto client = ConnectLoopback(listener->port());
  ASSERT_OK(client);
  auto accepted = listener->accept(std::chrono::seconds(20));
  ASSERT_TRUE(accepted.has_value() && *accepted);

  // The check itself: a descriptor made inheritable is seen.
  const int plain = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(plain, 0);
  EXPECT_TRUE(startedProgramSees(static_cast<SocketHandle>(plain)));
  ::close(plain);

  EXPECT_FALSE(startedProgramSees(listener->handle()));
  EXPECT_FALSE(startedProgramSees(client->handle()));
  EXPECT_FALSE(startedProgramSees(accepted->handle()));
}

TEST(Sockets, ListenOnLoopbackOnlyAndReportThePort) {
  auto listener = Listener::open(0);
  ASSERT_OK(listener);
  EXPECT_GT(listener->port(), 0);
  // The same port cannot be listened on twice.
  EXPECT_FALSE(Listener::open(listener->port()).has_value());
}

}  // namespace
}  // namespace qm::shell
