// Runs the real executable as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs `program`, or the updater that QM_UPDATER names.
RunResult runUpdater(const std::string& args, const std::string& env = "", const std::string& program = "") {
  const char* exe = program.empty() ? std::getenv("QM_UPDATER") : program.c_str();
  if (exe == nullptr) ADD_FAILURE() << "QM_UPDATER is not set";
  // ctest runs tests in parallel processes: give every run its own files.
  static int counter = 0;
  const std::string base =
      ::testing::TempDir() + "/entry." + std::to_string(::getpid()) + "." + std::to_string(counter++);
  const std::string out = base + ".out", err = base + ".err";
  // The time limit turns a run that would wait for ever into a failure.
  const std::string cmd = "timeout -s KILL 120 env -u DISPLAY -u WAYLAND_DISPLAY " + env + " '" +
                          std::string(exe ? exe : "false") + "' " + args + " >'" + out + "' 2>'" + err + "'";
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
    RunResult r = runUpdater(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "");
  }
}

// The usage line names the program by the name it was started under: the
// installed link is "quellmark-updater", the build's executable "updater".
TEST(Entry, UsageNamesTheProgramAsItWasStarted) {
  const char* exe = std::getenv("QM_UPDATER");
  ASSERT_NE(exe, nullptr);
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("entry-name." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path installed = dir / "quellmark-updater";
  std::filesystem::remove(installed);
  std::filesystem::create_symlink(std::filesystem::absolute(exe), installed);
  struct Case {
    std::string program;
    std::string args;
    int status;
    std::string first_line;
  };
  const Case cases[] = {
      {exe, "-h", 0, "Usage of updater:\n"},
      {installed.string(), "-h", 0, "Usage of quellmark-updater:\n"},
      {installed.string(), "-nope", 2, "flag provided but not defined: -nope\nUsage of quellmark-updater:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args);
    RunResult r = runUpdater(c.args, "", c.program);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE((c.status == 0 ? r.out : r.err).starts_with(c.first_line)) << r.out << r.err;
  }
  std::filesystem::remove_all(dir);
}

TEST(Entry, HelpAndMalformedCommandLines) {
  RunResult help = runUpdater("-h");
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
    RunResult r = runUpdater(c.args);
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
  RunResult mismatch = runUpdater("", env);
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_EQ(mismatch.err, "session: session storage mode mismatch\n");

  // A configuration folder that cannot be created.
  std::ofstream(dir + "/file") << "x";
  RunResult blocked = runUpdater("", "TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/file");
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find(dir + "/file"), std::string::npos) << blocked.err;

  // A demo version the package does not know.
  RunResult version = runUpdater("-demo-version V9", env);
  EXPECT_EQ(version.status, 1);
  EXPECT_EQ(version.err, "version: unsupported demo version\n");

  // A demo run prepares its camera and journal beside it before it opens
  // the window, which needs a display (the window's own tests run under a
  // virtual X server).
  RunResult demo = runUpdater("-demo", env);
  EXPECT_EQ(demo.status, 1);
  EXPECT_EQ(demo.err, "window: cannot open the display\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/quellmark-fw-debug-v3/DCIM/DEMO_0001.JPG"));
  std::filesystem::remove_all(dir);
}

// A journal that cannot be used never stops the start: the wizard shows it
// on its error screen, so the run goes on to open its window (which fails
// here, without a display). Before, deep nesting ended the process with
// SIGSEGV and a FIFO kept it waiting for a writer.
TEST(Entry, UnusableJournalsStillReachTheWindow) {
  char tmpl[] = "/tmp/qm-entry-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string env = "TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/config";
  const std::string config = dir + "/config/QuellmarkFirmwareUpdater";
  const std::string journal = config + "/session-incremental-v3.json";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool copied;  // a copy of the damaged journal is kept beside it
  };
  const Case cases[] = {
      {"400 KB of [", [&] { std::ofstream(journal) << std::string(400 * 1024, '['); }, true},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }, false},
      {"a folder", [&] { std::filesystem::create_directory(journal); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    c.make();
    RunResult r = runUpdater("", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "window: cannot open the display\n");
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(config)) {
      copies += e.path().filename().string().starts_with("session-incremental-v3.json.damaged-") ? 1 : 0;
    }
    EXPECT_EQ(copies, c.copied ? 1 : 0);
  }
  std::filesystem::remove_all(dir);
}

// The updater built with a damaged firmware image (tests/updater/broken_package_main.cpp).
std::string brokenPackageUpdater() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "updater_broken_package").string();
}

TEST(Entry, BrokenPackageInDemoModeIsFatal) {
  char tmpl[] = "/tmp/qm-entry-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/config '" +
                          brokenPackageUpdater() + "' -demo >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(slurp(err), "package: firmware/latest/FW_K7Q2.bin\n");
  // Nothing was set up for a camera that cannot be updated.
  EXPECT_FALSE(std::filesystem::exists(dir + "/quellmark-fw-debug-v3"));
  std::filesystem::remove_all(dir);
}

// A normal run is refused while another process holds the lock beside the
// journal; inspection, preview and the screenshot set take no lock and go on
// to open their window (which fails here, without a display).
TEST(Entry, OnlyNormalRunsTakeTheLock) {
  char tmpl[] = "/tmp/qm-entry-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string env = "TMPDIR=" + dir + " XDG_CONFIG_HOME=" + dir + "/config";
  std::filesystem::create_directories(dir + "/config/QuellmarkFirmwareUpdater");
  const int held =
      ::open((dir + "/config/QuellmarkFirmwareUpdater/session.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  RunResult normal = runUpdater("", env);
  EXPECT_EQ(normal.status, 1);
  EXPECT_TRUE(normal.err.starts_with("another updater may be running: ")) << normal.err;
  for (const char* args : {"-inspect", "-preview", "-screenshot-set shots"}) {
    SCOPED_TRACE(args);
    RunResult r = runUpdater(args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "window: cannot open the display\n");
  }
  ::close(held);
  std::filesystem::remove_all(dir);
}

}  // namespace
