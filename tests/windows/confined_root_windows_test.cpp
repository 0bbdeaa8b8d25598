// The Windows root: names that are not plain entries of one folder tree are
// refused before anything is opened, and no reparse point is followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>

#include "base/confined_root.h"
#include "core/card.h"
#include "reparse.h"
#include "result_assert.h"
#include "win_fixture.h"

namespace qm {
namespace {

using platform::ReadFile;
using platform::WinTestDir;
using platform::WriteFile;

// The text that every error for an escaping name ends with, after ": ".
constexpr const char* kEscapes = "path escapes from its root";

class WindowsRoot : public ::testing::Test {
 protected:
  // Builds a card with a "sub" folder and a file "inside", next to a sibling folder "outside" that
  // escaping names would reach. root_ is set only after the open succeeds.
  void SetUp() override {
    card_ = dir_ / "card";
    outside_ = dir_ / "outside";
    std::filesystem::create_directories(card_ + "\\sub");
    std::filesystem::create_directories(outside_);
    WriteFile(outside_ + "\\secret", "secret");
    WriteFile(card_ + "\\inside", "inside");
    auto root = ConfinedRoot::Open(card_);
    ASSERT_OK(root);
    root_.emplace(std::move(*root));
  }
  // Gives a sorted listing of one folder. Snapshots taken before and after prove that no refused
  // operation created or removed anything.
  std::vector<std::string> names(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  WinTestDir dir_;
  std::string card_, outside_;
  std::optional<ConfinedRoot> root_;
};

TEST_F(WindowsRoot, NamesThatAreNotPlainEntriesAreRefusedByEveryOperation) {
  struct Case {
    std::string name;
    const char* why;
    bool escapes;  // else: an invalid name
  };
  // escapes selects the expected failure: the escape text, or else ERROR_INVALID_NAME. For
  // example, "x:y" counts as an escape, because one letter and a colon is read as a drive.
  const Case cases[] = {
      {"..", "parent", true},
      {"../outside/secret", "parent, then on", true},
      {"sub/../../outside/secret", "parent further down", true},
      {"/outside", "absolute", true},
      {"\\outside", "absolute with a backslash", true},
      {"C:secret", "drive-relative", true},
      {"c:\\secret", "drive-absolute", true},
      {"sub\\x", "a separator inside one component", false},
      {"sub/./x", "a dot component", false},
      {"x:y", "one letter and a colon: a drive to the system", true},
      {"photo.jpg:hidden", "alternate data stream", false},
      {"inside::$DATA", "the default stream by name", false},
      {"CON", "console device", false},
      {"con.txt", "device with an extension, lower case", false},
      {"Nul", "null device, mixed case", false},
      {"AUX .log", "device with spaces before the extension", false},
      {"PRN.", "device with a trailing dot", false},
      {"COM1", "serial port", false},
      {"lpt9.bin", "printer port with an extension", false},
      {"COM\xC2\xB9", "serial port with a superscript digit", false},
      {"sub/CONIN$", "console input, further down", false},
      {"name.", "trailing dot", false},
      {"name ", "trailing space", false},
      {"a*b", "wildcard", false},
      {"a?b", "wildcard", false},
      {"a\"b", "quote", false},
      {"a<b", "redirection character", false},
      {"a|b", "pipe character", false},
      {"a\x01", "control character", false},
      {"", "empty", false},
  };
  const std::vector<std::string> card_before = names(card_), outside_before = names(outside_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": \"" + c.name + "\"");
    std::vector<Error> errors;
    if (auto r = root_->OpenRead(c.name); !r) errors.push_back(r.error());
    if (auto r = root_->CreateExclusive(c.name, 0600); !r) errors.push_back(r.error());
    if (auto r = root_->Lstat(c.name); !r) errors.push_back(r.error());
    if (auto r = root_->Mkdir(c.name, 0700); !r) errors.push_back(r.error());
    if (auto r = root_->Remove(c.name); !r) errors.push_back(r.error());
    // Rename is tried in both directions, so each bad name is checked as a target and as a source.
    if (auto r = root_->Rename("inside", c.name); !r) errors.push_back(r.error());
    if (auto r = root_->Rename(c.name, "moved"); !r) errors.push_back(r.error());
    // All seven operations must fail.
    ASSERT_EQ(errors.size(), 7u) << "an operation went through";
    for (const Error& e : errors) {
      if (c.escapes) {
        EXPECT_TRUE(e.text().ends_with(std::string(": ") + kEscapes)) << e.text();
      } else {
        EXPECT_EQ(e.sysCode(), ERROR_INVALID_NAME) << e.text();
      }
    }
  }
  // Nothing changed on either side, and "inside" keeps its content although every case tried to
  // rename it away.
  EXPECT_EQ(names(card_), card_before);
  EXPECT_EQ(names(outside_), outside_before);
  EXPECT_EQ(ReadFile(card_ + "\\inside"), "inside");
}

TEST_F(WindowsRoot, WorksBeneathTheRoot) {
  // Forward slashes separate the components of a name beneath the root.
  auto file = root_->CreateExclusive("sub/new", 0600);
  ASSERT_OK(file);
  ASSERT_OK(WriteAll(file->get(), "abc", "new"));
  ASSERT_OK(SyncFile(file->get(), "new"));
  ASSERT_OK(file->close("new"));
  EXPECT_EQ(ReadFile(card_ + "\\sub\\new"), "abc");
  // A second exclusive create of the same name must fail, and report that the name already exists.
  auto again = root_->CreateExclusive("sub/new", 0600);
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().exists()) << again.error().text();

  auto st = root_->Lstat("sub/new");
  ASSERT_OK(st);
  EXPECT_TRUE(st->regular());
  EXPECT_EQ(st->size, 3);
  EXPECT_TRUE(root_->Lstat("sub")->directory());

  // Rename replaces a file at the target, also across folders.
  ASSERT_OK(root_->Rename("sub/new", "inside"));
  EXPECT_EQ(ReadFile(card_ + "\\inside"), "abc");
  EXPECT_FALSE(std::filesystem::exists(card_ + "\\sub\\new"));

  auto read = root_->OpenRead("inside");
  ASSERT_OK(read);
  std::uint8_t buf[8];
  // The file holds 3 bytes and the buffer has room for 8, so one read returns 3. value_or(0) turns
  // a failed read into a mismatch.
  EXPECT_EQ(ReadSome(read->get(), buf, "inside").value_or(0), 3u);
  // Closes the handle that was read before "inside" is removed further down.
  read->reset();

  ASSERT_OK(root_->Mkdir("made", 0700));
  EXPECT_TRUE(root_->Mkdir("made", 0700).error().exists());
  EXPECT_TRUE(std::filesystem::is_directory(card_ + "\\made"));
  // Remove deletes files only, so the folder "made" is still there.
  EXPECT_FALSE(root_->Remove("made").has_value()) << "a folder is not removed as a file";

  ASSERT_OK(root_->Remove("inside"));
  // A missing parent folder ("nothing/below") is reported as not found, not as an invalid name.
  for (const char* gone : {"inside", "nothing/below"}) {
    auto missing = root_->Lstat(gone);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().notFound()) << missing.error().text();
  }
  auto listed = root_->List();
  ASSERT_OK(listed);
  std::sort(listed->begin(), listed->end());
  EXPECT_EQ(*listed, (std::vector<std::string>{"made", "sub"}));
  EXPECT_TRUE(root_->List("sub")->empty());

  // The root's own status must be the same file as the card path, and must differ from the sibling
  // folder.
  auto self = root_->StatSelf();
  auto mounted = StatPath(card_);
  ASSERT_OK(self);
  ASSERT_OK(mounted);
  EXPECT_TRUE(self->sameFile(*mounted));
  EXPECT_FALSE(self->sameFile(*StatPath(outside_)));

  // "." names the root itself for a look or a listing, and nothing else.
  EXPECT_TRUE(root_->Lstat(".")->sameFile(*mounted));
  EXPECT_EQ(root_->Remove(".").error().sysCode(), ERROR_INVALID_NAME);
  EXPECT_EQ(root_->CreateExclusive(".", 0600).error().sysCode(), ERROR_INVALID_NAME);
  EXPECT_EQ(root_->Rename("made", ".").error().sysCode(), ERROR_INVALID_NAME);
  // The refused rename to "." left "made" where it was.
  EXPECT_TRUE(std::filesystem::is_directory(card_ + "\\made"));
}

// A name checked as a file and then swapped for something else: the open
// neither waits (a host's FIFO under Wine) nor hands out what it opened.
TEST_F(WindowsRoot, OpenReadRefusesWhatIsNotARegularFileWithoutWaiting) {
  // The FIFO may not be makeable on this host. In that case only the folder case runs.
  platform::HostFifo fifo(card_ + "\\fifo");
  struct Case {
    const char* name;
    const char* kind;
    bool named;  // refused as "not a regular file" (Wine answers no status for a FIFO's handle)
  };
  std::vector<Case> cases{{"sub", "folder", true}};
  if (fifo.made()) cases.push_back({"fifo", "host FIFO without a writer", false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The open runs on another thread, so that an open that blocks shows up as a 30-second timeout
    // rather than a hung test.
    auto opening = std::async(std::launch::async, [&] { return root_->OpenRead(c.name); });
    if (opening.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      fifo.release();  // so that the test ends
      opening.wait();
      FAIL() << "the open waited";
    }
    auto opened = opening.get();
    ASSERT_FALSE(opened.has_value());
    // Only the folder case has its exact error checked, with the full path in the text.
    if (c.named) {
      EXPECT_EQ(opened.error().sysCode(), ERROR_BAD_FILE_TYPE) << opened.error().text();
      EXPECT_EQ(opened.error().text(), "open " + card_ + "\\" + c.name + ": not a regular file");
    }
  }
  auto file = root_->OpenRead("inside");
  ASSERT_OK(file);
  std::uint8_t buf[16];
  // "inside" still opens, and its 6 bytes are read in full.
  EXPECT_EQ(ReadSome(file->get(), buf, "inside").value_or(0), 6u);
}

TEST_F(WindowsRoot, NamesAreUtf8) {
  const std::string name = "Photo-\xC3\xA9t\xC3\xA9-\xE6\x9B\xB4\xE6\x96\xB0.txt";  // é, 更新
  auto file = root_->CreateExclusive(name, 0600);
  ASSERT_OK(file);
  file->reset();
  // A u8 literal states the expected name on disk independently of the UTF-8 conversion done by
  // the root.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(card_) / std::filesystem::path(u8"Photo-été-更新.txt")));
  auto listed = root_->List();
  ASSERT_OK(listed);
  EXPECT_NE(std::find(listed->begin(), listed->end(), name), listed->end());
  // The byte 0xFF never occurs in UTF-8, so the conversion of the name fails before anything is
  // created.
  auto bad = root_->CreateExclusive("bad-\xFF.txt", 0600);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().sysCode(), ERROR_NO_UNICODE_TRANSLATION);
}

// A reparse point inside the card that leads outside it: nothing goes
// through it, and the card checks treat it as a conflict.
TEST_F(WindowsRoot, ReparsePointsAreNeverFollowed) {
  platform::FolderLink escape(card_ + "\\escape", outside_);
  // An empty how() means no link could be made here, so the test is skipped rather than failed.
  if (escape.how().empty()) GTEST_SKIP() << "this system makes no reparse point for an unprivileged test";
  SCOPED_TRACE(escape.how());

  // Lstat describes the link itself, not the folder it leads to.
  auto link = root_->Lstat("escape");
  ASSERT_OK(link);
  EXPECT_TRUE(link->link());

  std::vector<Error> errors;
  if (auto r = root_->OpenRead("escape/secret"); !r) errors.push_back(r.error());
  if (auto r = root_->CreateExclusive("escape/new", 0600); !r) errors.push_back(r.error());
  if (auto r = root_->Lstat("escape/secret"); !r) errors.push_back(r.error());
  if (auto r = root_->Mkdir("escape/made", 0700); !r) errors.push_back(r.error());
  if (auto r = root_->Remove("escape/secret"); !r) errors.push_back(r.error());
  if (auto r = root_->Rename("inside", "escape/moved"); !r) errors.push_back(r.error());
  if (auto r = root_->Rename("escape/secret", "stolen"); !r) errors.push_back(r.error());
  if (auto r = root_->List("escape"); !r) errors.push_back(r.error());
  // Eight operations, List included, and every one must stop at the link.
  ASSERT_EQ(errors.size(), 8u) << "an operation went through the link";
  for (const Error& e : errors) EXPECT_TRUE(e.text().ends_with(std::string(": ") + kEscapes)) << e.text();
  // The folder behind the link still holds only "secret", and "inside" was not moved through the
  // link.
  EXPECT_EQ(names(outside_), std::vector<std::string>{"secret"});
  EXPECT_EQ(ReadFile(card_ + "\\inside"), "inside");

  // Opening the link itself for reading is refused as a link.
  auto opened = root_->OpenRead("escape");
  ASSERT_FALSE(opened.has_value());
  // Even naming the link itself for reading is refused.
  EXPECT_EQ(opened.error().sysCode(), ERROR_CANT_RESOLVE_FILENAME) << opened.error().text();

  // A card whose firmware name is a link: a conflict, never read through.
  platform::FolderLink fw(card_ + "\\FW_K7Q2.bin", outside_);
  // Once the first link was made, a second must be made too.
  ASSERT_FALSE(fw.how().empty());
  auto card = openCard(card_);
  ASSERT_OK(card);
  EXPECT_EQ(digest(*card, "FW_K7Q2.bin").error().text(), "conflict: FW_K7Q2.bin");

  // The card folder itself behind a link: the root opens only when asked to
  // follow it, and the card checks refuse it.
  const std::string mount = dir_ / "mount";
  platform::FolderLink mounted(mount, card_);
  ASSERT_FALSE(mounted.how().empty());
  // Open follows a link at the root by default. Passing false refuses the link, and openCard
  // refuses it with its own text.
  EXPECT_OK(ConfinedRoot::Open(mount));
  auto unfollowed = ConfinedRoot::Open(mount, false);
  ASSERT_FALSE(unfollowed.has_value());
  EXPECT_EQ(unfollowed.error().sysCode(), ERROR_CANT_RESOLVE_FILENAME);
  auto refused = openCard(mount);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "target: mount root is not a plain directory");
}

}  // namespace
}  // namespace qm
