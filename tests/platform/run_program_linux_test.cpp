// The process runner on Linux: collection, failures, and the kill (seen
// through /proc).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/run_program.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::platform {
namespace {

using namespace std::chrono_literals;

// Runs a script through /bin/sh -c, with the default limit and a background context unless given.
Result<std::string> sh(const std::string& script, Context::Clock::duration limit = kRunLimit,
                       const Context& ctx = Context::Background()) {
  return Run(ctx, "/bin/sh", {"-c", script}, limit);
}

// Returns the access fault's Detail, which is the output, then ": ", then the reason. Any other
// error is marked so that a comparison with it fails visibly.
std::string detail(const Result<std::string>& r) {
  if (r) return "(no error)";
  const Fault* f = r.error().findFault();
  return f != nullptr && f->Code == FaultCode::access ? f->Detail : "(not an access fault) " + r.error().text();
}

TEST(Run, BothStreamsInOneBufferInWritingOrder) {
  // Both streams share one buffer: "out2" has no newline, so "err2" follows it on the same line.
  auto out = sh("echo out1; echo err1 >&2; printf out2; echo err2 >&2");
  ASSERT_OK(out);
  EXPECT_EQ(*out, "out1\nerr1\nout2err2\n");
}

TEST(Run, ArgumentsArriveUnchangedAndInputIsEmpty) {
  // "sh" becomes $0, so "$@" is the four later arguments, each printed in brackets; the empty one
  // shows as []. "$HOME" stays unexpanded, and cat adds nothing, which shows the input is empty.
  auto out = platform::Run(Context::Background(), "/bin/sh",
                           {"-c", "printf '[%s]' \"$@\"; cat", "sh", "a b", "", "'\"\\", "$HOME"});
  ASSERT_OK(out);
  EXPECT_EQ(*out, "[a b][]['\"\\][$HOME]");
}

// Each detail is output, ": ", then the reason. A missing program prints nothing, so its detail
// starts with ": ".
TEST(Run, FailuresAreAccessFaultsWithOutputAndReason) {
  struct Case {
    const char* name;
    std::string exe;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"non-zero exit",
       "/bin/sh",
       {"-c", "echo 'Get-Disk : Access denied' >&2; exit 3"},
       "Get-Disk : Access denied\n: exit status 3"},
      {"killed by a signal", "/bin/sh", {"-c", "printf partial; kill -9 $$"}, "partial: signal: Killed"},
      {"missing program", "/nonexistent/lsblk", {}, ": start /nonexistent/lsblk: No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail(platform::Run(Context::Background(), c.exe, c.args)), c.want) << c.name;
  }
}

// exec makes the shell itself the sleep, so only the 300 ms limit can end it.
TEST(Run, KilledAtTheLimit) {
  auto out = sh("exec sleep 60", 300ms);
  EXPECT_EQ(detail(out), ": context deadline exceeded");
}

// The first run is cancelled before it starts, so nothing is printed.
TEST(Run, CallerCancellationKillsAndKeepsWhatWasPrinted) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  cancel();
  EXPECT_EQ(detail(sh("echo never", kRunLimit, ctx)), ": context canceled");

  TestDir dir;
  const std::string marker = dir.path() + "/printed";
  auto [ctx2, cancel2] = Context::WithCancel(Context::Background());
  // Cancels only once the script has touched the marker, so "started\n" is surely in the output
  // when the kill comes.
  std::thread canceller([&, c = cancel2] {
    while (::access(marker.c_str(), F_OK) != 0) std::this_thread::sleep_for(5ms);
    c();
  });
  auto out = sh("echo started; touch '" + marker + "'; exec sleep 60", kRunLimit, ctx2);
  canceller.join();
  EXPECT_EQ(detail(out), "started\n: context canceled");
}

// Whatever the program started is killed with it, so nothing lingers and
// nothing keeps the pipe open.
TEST(Run, ProgramsStartedByTheProgramAreKilledToo) {
  // The short limit with wait ends in a kill at the limit, which is an error. The default limit
  // without wait lets sh exit at once with success, yet the background sleep must still be gone.
  for (auto limit : {Context::Clock::duration(300ms), Context::Clock::duration(kRunLimit)}) {
    const bool at_limit = limit != kRunLimit;
    auto out = sh(at_limit ? "sleep 60 & echo $!; wait" : "sleep 60 & echo $!", limit);
    std::string text = out ? *out : detail(out);
    // The pid is the first line in both outcomes, because detail begins with the output.
    const int pid = std::atoi(text.c_str());
    ASSERT_GT(pid, 0) << text;
    EXPECT_EQ(out.has_value(), !at_limit) << text;
    // Gone, or a zombie waiting for its new parent to collect it.
    bool alive = true;
    for (int i = 0; i < 500 && alive; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pid_field, comm, state;
      // The third field of /proc/<pid>/stat is the state. A zombie or an unreadable file counts as
      // gone, and polling stops after at most 500 × 10 ms = 5 s.
      alive = static_cast<bool>(stat >> pid_field >> comm >> state) && state != "Z";
      if (alive) std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(alive) << "the background sleep survived, limit " << (at_limit ? "short" : "default");
  }
}

// cat /dev/zero never ends on its own. The detail keeps the collected output before the reason, so
// it is longer than kRunOutputLimit.
TEST(Run, RunawayOutputIsStopped) {
  auto out = sh("exec cat /dev/zero");
  ASSERT_FALSE(out.has_value());
  const std::string d = detail(out);
  EXPECT_GT(d.size(), kRunOutputLimit);
  EXPECT_TRUE(d.ends_with(": output exceeds " + std::to_string(kRunOutputLimit) + " bytes")) << d.substr(d.size() - 60);
}

}  // namespace
}  // namespace qm::platform
