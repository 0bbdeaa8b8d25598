// The process dies at every step of every pass, with no clean-up; the card
// and the journal it leaves must let a new preparation finish, and nothing
// but the pass's files and our staging files may have been touched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/passes.h"
#include "interrupted_rig.h"

namespace qm {
namespace {

using testing::snapshot;

class CrashRig : public testing::InterruptedRig {
 public:
  // Crash points: every checkpoint, and just before and just after every journal write.
  void arm(Engine& e, int crash_at, int* counter) {
    auto tick = [crash_at, counter] {
      if ((*counter)++ == crash_at) ::_exit(0);
    };
    e.Checkpoint = [tick](std::string_view) -> Status {
      tick();
      return {};
    };
    e.WriteJournal = [this, tick](const Session& s) -> Status {
      tick();
      auto st = SaveSession(journal(), s);
      tick();
      return st;
    };
  }
};

TEST(PrepareCrash, EveryStepOfEveryPass) {
  for (int pass = kFirstPass; pass <= kLastPass; ++pass) {
    TestDir base;
    const std::string tmpl_card = base.path() + "/card", tmpl_journal = base.path() + "/session.json";
    int points = 0;
    {
      CrashRig rig;
      rig.makeTemplate(pass);
      rig.saveTemplate(tmpl_card, tmpl_journal);
      // Count the crash points of a whole, uninterrupted preparation.
      Engine counting = rig.engine_;
      rig.arm(counting, -1, &points);
      ASSERT_TRUE(counting.Prepare(Context::Background(), rig.storage_.card, rig.session_));
    }
    ASSERT_GT(points, 0);
    for (int crash_at = 0; crash_at < points; ++crash_at) {
      SCOPED_TRACE("pass " + std::to_string(pass) + " crash point " + std::to_string(crash_at));
      CrashRig rig;
      rig.copyFrom(tmpl_card, tmpl_journal);
      const auto before = snapshot(rig.path_);
      auto loaded = LoadSession(rig.journal());
      ASSERT_TRUE(loaded.has_value());

      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int counter = 0;
        Session s = *loaded;
        rig.arm(rig.engine_, crash_at, &counter);
        ignore(rig.engine_.Prepare(Context::Background(), rig.storage_.card, s),
               "the test looks at how the child ends, not at this");
        ::_exit(3);  // the crash point was never reached
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

      // Only the pass's names and staging names may differ from before.
      const auto after = snapshot(rig.path_);
      for (const auto& [name, content] : before) {
        if (name == "FW_K7Q2.bin" || name == "BT40713C.bin") continue;
        ASSERT_TRUE(after.contains(name)) << name;
        EXPECT_EQ(after.at(name), content) << name;
      }
      for (const auto& [name, content] : after) {
        EXPECT_TRUE(before.contains(name) || name == "FW_K7Q2.bin" || name == "BT40713C.bin" || stagingName(name))
            << name;
      }

      auto resumed = LoadSession(rig.journal());
      ASSERT_TRUE(resumed.has_value()) << resumed.error().text();
      Session s = *resumed;
      rig.engine_.WriteJournal = [&rig](const Session& x) { return SaveSession(rig.journal(), x); };
      if (s.State != "prepared") {
        auto st = rig.engine_.Prepare(Context::Background(), rig.storage_.card, s);
        ASSERT_TRUE(st.has_value()) << st.error().text();
      }
      auto verified = rig.engine_.VerifyPrepared(Context::Background(), rig.storage_.card, s);
      EXPECT_TRUE(verified.has_value()) << verified.error().text();
      const auto left = listMount(rig.path_);
      ASSERT_TRUE(left.has_value());
      for (const auto& name : *left) EXPECT_FALSE(stagingName(name)) << name;
    }
  }
}

}  // namespace
}  // namespace qm
