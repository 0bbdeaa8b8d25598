// Runs the real executable as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::array<char, 4096> buf{};
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) text.append(buf.data(), n);
    std::fclose(f);
  }
  return text;
}

RunResult run_updater(const std::string& args, const std::string& env = "") {
  const char* exe = std::getenv("QM_UPDATER");
  if (exe == nullptr) ADD_FAILURE() << "QM_UPDATER is not set";
  // ctest runs tests in parallel processes: give every run its own files.
  static int counter = 0;
  const std::string base = ::testing::TempDir() + "/entry." + std::to_string(::getpid()) + "." +
                           std::to_string(counter++);
  const std::string out = base + ".out", err = base + ".err";
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" + std::string(exe ? exe : "false") + "' " + args +
                          " >'" + out + "' 2>'" + err + "'";
  RunResult r;
  int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

const std::string kVersion = "Quellmark Firmware Updater v0.3.4 \xC2\xB7 20261103\n";

TEST(Entry, VersionPrintsOneLineWhateverElseIsGiven) {
  for (const char* args : {"-version", "--version -demo -locale zh-Hans", "-inspect -preview -version=true",
                           "-screenshot-set /nonexistent -version"}) {
    SCOPED_TRACE(args);
    RunResult r = run_updater(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, HelpAndMalformedCommandLines) {
  RunResult help = run_updater("-h");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("-demo-version string"), std::string::npos);

  struct Case {
    const char* args;
    const char* first_line;
  };
  const Case cases[] = {
      {"-nope", "flag provided but not defined: -nope\n"},
      {"-demo=maybe", "invalid boolean value \"maybe\" for -demo\n"},
      {"-locale", "flag needs an argument: -locale\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = run_updater(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.first_line)) << r.err;
    EXPECT_NE(r.err.find("interactive simulated camera; no real devices"), std::string::npos);
  }
}

TEST(Entry, StartUpFailuresEndWithStatusOne) {
  char tmpl[] = "/tmp/qm-entry-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string env = "TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/config";

  // A journal written in demo mode, found by a normal run.
  std::filesystem::create_directories(dir + "/config/QuellmarkFirmwareUpdater");
  std::ofstream(dir + "/config/QuellmarkFirmwareUpdater/session-incremental-v3.json")
      << R"({"Schema":3,"Package":"kv270-v1.2.4-incremental-v3","Pass":1,"State":"start","Owned":{},)"
      << R"("Pending":{},"Simulated":true})";
  RunResult mismatch = run_updater("", env);
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(mismatch.err, "session: session storage mode mismatch\n");

  // A configuration folder that cannot be created.
  std::ofstream(dir + "/file") << "x";
  RunResult blocked = run_updater("", "TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/file");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find(dir + "/file"), std::string::npos) << blocked.err;

  // A demo version the package does not know.
  RunResult version = run_updater("-demo-version V9", env);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.err, "version: unsupported demo version\n");

  // A demo run prepares its camera and journal beside it, then ends.
  RunResult demo = run_updater("-demo", env);
  EXPECT_EQ(demo.status, 0) << demo.err;
  EXPECT_TRUE(std::filesystem::exists(dir + "/quellmark-fw-debug-v3/DCIM/DEMO_0001.JPG"));
  std::filesystem::remove_all(dir);
}

}  // namespace
