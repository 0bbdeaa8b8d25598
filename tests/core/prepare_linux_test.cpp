// Preparation when the card runs out of room, made to happen with a file
// size limit, and when its folder can no longer be listed, made to happen
// with a system call filter (Linux only).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>

#include "card_fixture.h"
#include "child_posix.h"
#include "syscall_filter_linux.h"

namespace qm {
namespace {

using testing::CardRig;
using testing::CardTest;

// From here on this process lists no folder: reading a folder's entries
// fails with EIO, as on a card that has become unreadable, while its files
// still open.
bool failFolderListings() { return FailSyscallsWithEio({SYS_getdents64, SYS_getdents}); }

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

// A card whose folder cannot be listed at the last check: before the
// release the card could not be read ("access"); within a preparation the
// files just written are in doubt ("verify").
TEST(UnlistableCard, FinalListingFailsWithTheCodeOfItsCaller) {
  struct Case {
    const char* name;
    bool prepared_first;  // VerifyPrepared of a prepared card, else Prepare
    std::string code;
  };
  const Case cases[] = {
      {"check before the release", true, "access"},
      {"final check of a preparation", false, "verify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CardRig rig;
    if (c.prepared_first) {
      ASSERT_TRUE(rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_));
    }
    const std::string got = TextFromChild([&]() -> std::string {
      Status st;
      if (c.prepared_first) {
        if (!failFolderListings()) return "no filter";
        st = rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, rig.session_);
      } else {
        // The card was listed by the preflight; it fails once the files are committed.
        bool filtered = false;
        rig.engine_.Checkpoint = [&](std::string_view step) -> Status {
          if (step.starts_with("after-commit-") && !filtered) filtered = failFolderListings();
          return {};
        };
        st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, rig.session_);
        if (!filtered) return "no filter";
      }
      return st ? "succeeded" : st.error().text();
    });
    EXPECT_TRUE(got.starts_with(c.code + ": readdir " + rig.path_)) << got;
    EXPECT_NE(got.find(std::strerror(EIO)), std::string::npos) << got;
  }
}

}  // namespace
}  // namespace qm
