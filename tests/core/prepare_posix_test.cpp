// Preparation when the card runs out of room, made to happen with a file
// size limit (POSIX only).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "card_fixture.h"

namespace qm {
namespace {

using testing::CardTest;

TEST_F(CardTest, AFailedWriteLeavesNoStagingFile) {
  auto prepare = [this] { return engine_.Prepare(Context::Background(), storage_.card, session_); };
  // A file size limit makes the write fail as a full card would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto st = prepare();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().code(), "copy");
  EXPECT_TRUE(listMount(path_)->empty());
  EXPECT_TRUE(session_.Pending->empty());
  EXPECT_EQ(session_.Events->back().Kind, "error");
  EXPECT_EQ(session_.Events->back().Detail, st.error().text());
  EXPECT_EQ(session_.State, "preparing");
  EXPECT_EQ(saved_, session_);
  ASSERT_TRUE(prepare().has_value());
}

}  // namespace
}  // namespace qm
