// Start-up over a FIFO at the journal path: the error screen at once,
// instead of waiting for ever for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_posix.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

TEST_F(WizardTest, FifoAtTheJournalPathIsShownNotWaitedOn) {
  std::filesystem::create_directories(std::filesystem::path(journal_path()).parent_path());
  ASSERT_EQ(::mkfifo(journal_path().c_str(), 0600), 0);

  // Built in a child whose alarm ends a start that waits.
  const std::string seen = TextFromChild(
      [&] {
        auto w = folder();
        const View v = w->Snapshot();
        return v.State + "|" + v.Error + "|" + v.Detail;
      },
      20);
  EXPECT_EQ(seen, "error|session|session: open " + journal_path() + ": not a regular file");
  // Nothing was copied: a FIFO holds no history.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(journal_path()).parent_path()),
                          std::filesystem::directory_iterator{}),
            1);
}

}  // namespace
}  // namespace qm::testing
