// The Linux root against symbolic links made inside and around it (the
// Windows root: tests/windows/confined_root_windows_test.cpp).
#include "base/confined_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include "base/fs_posix.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm {
namespace {

// The fixture builds card/ and outside/ side by side. Inside card/ it makes sub/, a file named
// inside, and three links: abs-link by absolute path to outside/secret, rel-link to ../outside,
// and inner-link to inside.
class ConfinedRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = dir_.path() + "/card";
    outside_ = dir_.path() + "/outside";
    ASSERT_EQ(::mkdir(card_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(outside_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((card_ + "/sub").c_str(), 0700), 0);
    std::ofstream(outside_ + "/secret") << "secret";
    std::ofstream(card_ + "/inside") << "inside";
    ASSERT_EQ(::symlink((outside_ + "/secret").c_str(), (card_ + "/abs-link").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", (card_ + "/rel-link").c_str()), 0);
    // inner-link stays within the card, yet OpenRead below refuses it, so a final link is refused
    // wherever it points.
    ASSERT_EQ(::symlink("inside", (card_ + "/inner-link").c_str()), 0);
  }
  // lstat does not follow links, so a link counts as existing even when its target is gone.
  bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
  }

  TestDir dir_;
  std::string card_, outside_;
};

TEST_F(ConfinedRootTest, NamesThatLeaveTheRootAreRefused) {
  auto root = ConfinedRoot::Open(card_);
  ASSERT_OK(root);
  for (const char* name :
       {"../outside/secret", "/etc/passwd", "rel-link/secret", "sub/../../outside/secret", "abs-link", "inner-link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(root->OpenRead(name).has_value());
  }
  // Each of these creations would land outside the card; the check that follows confirms nothing
  // was made there.
  for (const char* name : {"../outside/new", "rel-link/new", "/tmp/new-from-root"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(root->CreateExclusive(name, 0600).has_value());
  }
  EXPECT_FALSE(exists(outside_ + "/new"));
  EXPECT_FALSE(root->Remove("../outside/secret").has_value());
  EXPECT_FALSE(root->Remove("rel-link/secret").has_value());
  EXPECT_FALSE(root->Rename("inside", "../outside/moved").has_value());
  EXPECT_FALSE(root->Rename("rel-link/secret", "stolen").has_value());
  EXPECT_FALSE(root->Lstat("rel-link/secret").has_value());
  EXPECT_FALSE(root->List("rel-link").has_value());
  // After every refusal, both files are still in place, so the refused Rename of inside moved
  // nothing.
  EXPECT_TRUE(exists(outside_ + "/secret"));
  EXPECT_TRUE(exists(card_ + "/inside"));
}

TEST_F(ConfinedRootTest, WorksBeneathTheRoot) {
  auto root = ConfinedRoot::Open(card_);
  ASSERT_OK(root);
  // CreateExclusive makes the file with mode 0600. A second call on the same name fails with
  // EEXIST, which exists() also reports.
  auto fd = root->CreateExclusive("sub/new", 0600);
  ASSERT_OK(fd);
  ASSERT_OK(WriteAll(fd->get(), "abc", "new"));
  ASSERT_OK(fd->close("new"));
  auto again = root->CreateExclusive("sub/new", 0600);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().sysCode(), EEXIST);
  EXPECT_TRUE(again.error().exists());

  struct stat st {};
  ASSERT_EQ(::stat((card_ + "/sub/new").c_str(), &st), 0);
  // Only the permission bits are compared; the type bits in st_mode are masked off.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto link = root->Lstat("abs-link");  // the link itself, not its target
  ASSERT_OK(link);
  EXPECT_TRUE(link->link());
  ASSERT_OK(root->Rename("sub/new", "moved"));
  ASSERT_OK(root->Remove("moved"));
  auto gone = root->Lstat("moved");
  ASSERT_FALSE(gone.has_value());
  EXPECT_TRUE(gone.error().notFound());
  // List with no name lists the root itself, and the expected names hold no "." or "..".
  auto names = root->List();
  ASSERT_OK(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"abs-link", "inner-link", "inside", "rel-link", "sub"}));
  // StatSelf must describe the opened folder: its inode and device match a plain stat of the
  // card's path.
  auto self = root->StatSelf();
  ASSERT_OK(self);
  ASSERT_EQ(::stat(card_.c_str(), &st), 0);
  EXPECT_EQ(self->id, st.st_ino);
  EXPECT_EQ(self->volume, st.st_dev);
  EXPECT_TRUE(self->directory());
}

TEST_F(ConfinedRootTest, RenameReplacesAFileButRefusesDotNames) {
  auto root = ConfinedRoot::Open(card_);
  ASSERT_OK(root);
  std::ofstream(card_ + "/a") << "new";
  // Renaming onto an existing name replaces that file, so inside now reads "new".
  ASSERT_OK(root->Rename("a", "inside"));
  std::ifstream in(card_ + "/inside");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  // "." and ".." are refused both as names to remove and as a rename target.
  EXPECT_FALSE(root->Remove("..").has_value());
  EXPECT_FALSE(root->Remove(".").has_value());
  EXPECT_FALSE(root->Rename("inside", "..").has_value());
}

// A name checked as a file and then swapped for something else: the open
// neither waits (a FIFO without a writer) nor hands out what it opened.
TEST_F(ConfinedRootTest, OpenReadRefusesWhatIsNotARegularFileWithoutWaiting) {
  ASSERT_EQ(::mkfifo((card_ + "/fifo").c_str(), 0600), 0);
  auto root = ConfinedRoot::Open(card_);
  ASSERT_OK(root);
  struct Case {
    const char* name;
    const char* kind;
  };
  for (const Case c : {Case{"fifo", "FIFO without a writer"}, Case{"sub", "folder"}}) {
    SCOPED_TRACE(c.kind);
    // OpenRead runs on its own thread with a 30-second limit, so an open that blocks fails the
    // test instead of hanging it.
    auto opening = std::async(std::launch::async, [&] { return root->OpenRead(c.name); });
    // If the open is still waiting, opening the FIFO for writing without blocking lets the waiting
    // reader's open finish, and the test then fails.
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Let the waiting open through, so that the test ends.
      UniqueFd writer(::open((card_ + "/" + c.name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      opening.wait();
      FAIL() << "the open waited";
    }
    auto opened = opening.get();
    ASSERT_FALSE(opened.has_value());
    // The error names the full path under the card and gives the reason.
    EXPECT_EQ(opened.error().text(), "open " + card_ + "/" + c.name + ": not a regular file");
  }
  // A regular file opens, and reads as a plain blocking descriptor.
  auto file = root->OpenRead("inside");
  ASSERT_OK(file);
  // The descriptor handed out has O_NONBLOCK clear, so reads on it block as usual.
  EXPECT_EQ(::fcntl(file->get(), F_GETFL) & O_NONBLOCK, 0);
  std::uint8_t buf[16];
  // inside holds the 6 bytes "inside", so a single read into the 16-byte buffer returns them all;
  // a failed read becomes 0 and fails the check.
  EXPECT_EQ(ReadSome(file->get(), buf, "inside").value_or(0), 6u);
}

TEST_F(ConfinedRootTest, OpenWithoutFollowingAFinalLink) {
  const std::string link = dir_.path() + "/card-link";
  // card-link points at the card. By default the final link is followed and the root opens;
  // passing false refuses it.
  ASSERT_EQ(::symlink(card_.c_str(), link.c_str()), 0);
  EXPECT_OK(ConfinedRoot::Open(link));
  EXPECT_FALSE(ConfinedRoot::Open(link, false).has_value());
}

}  // namespace
}  // namespace qm
