// Start-up over a FIFO at the journal path: the error screen at once,
// instead of waiting for ever for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wizard_fixture.h"

namespace qm::testing {
namespace {

TEST_F(WizardTest, FifoAtTheJournalPathIsShownNotWaitedOn) {
  std::filesystem::create_directories(std::filesystem::path(journal_path()).parent_path());
  ASSERT_EQ(::mkfifo(journal_path().c_str(), 0600), 0);

  // Built in a child whose alarm ends a start that waits.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    auto w = folder();
    const View v = w->Snapshot();
    const std::string seen = v.State + "|" + v.Error + "|" + v.Detail;
    (void)!::write(fds[1], seen.data(), seen.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string seen;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the start did not end by itself";
  EXPECT_EQ(seen, "error|session|session: open " + journal_path() + ": not a regular file");
  // Nothing was copied: a FIFO holds no history.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(journal_path()).parent_path()),
                          std::filesystem::directory_iterator{}),
            1);
}

}  // namespace
}  // namespace qm::testing
