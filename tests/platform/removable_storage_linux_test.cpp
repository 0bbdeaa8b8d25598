// Card volumes on Linux through a stand-in lsblk, and the real one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/fake_lsblk.h"
#include "platform/private_bus.h"
#include "platform/removable_storage.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::platform {
namespace {

using testing::cardJson;
using testing::FakeLsblk;

// One card mounted in a test folder, as the stand-in lsblk lists it.
struct ListedCard {
  TestDir dir;
  FakeLsblk lsblk{dir.path()};
  std::string mount = dir.path() + "/KV270";
  RemovableStorage storage{lsblk.exe()};

  ListedCard() {
    std::filesystem::create_directory(mount);
    lsblk.prints(cardJson(mount, "4A1B-2C3D"), 0);
  }
};

TEST(LinuxStorage, ListsTheCardWithFreeSpaceOfItsMount) {
  ListedCard listed;
  const std::string& mount = listed.mount;
  auto list = listed.storage.List(Context::Background());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  const Target& t = (*list)[0];
  EXPECT_EQ(t.ID, "READER1:aa-01:4A1B-2C3D");
  EXPECT_EQ(t.Path, mount);
  EXPECT_EQ(t.Device, "/dev/sdb1");
  EXPECT_EQ(t.Capacity, 63000000000u);
  EXPECT_GT(t.Unit, 0u);
  // Others write to this file system meanwhile: compare loosely.
  const auto space = std::filesystem::space(mount);
  const auto diff = t.Available > space.available ? t.Available - space.available : space.available - t.Available;
  EXPECT_LT(diff, 256u << 20) << t.Available << " vs " << space.available;
}

TEST(LinuxStorage, InspectAndEjectFollowTheCardAtItsPath) {
  ListedCard listed;
  const std::string& mount = listed.mount;
  const FakeLsblk& lsblk = listed.lsblk;
  RemovableStorage& storage = listed.storage;
  const auto ctx = Context::Background();
  testing::NoSystemBus no_bus(listed.dir.path());  // so nothing can be released

  auto card = storage.Inspect(ctx, mount);
  ASSERT_OK(card);
  EXPECT_EQ(card->Path, mount);
  EXPECT_TRUE(storage.ManualEjectOnly());

  auto not_listed = storage.Inspect(ctx, mount + "/");
  ASSERT_FALSE(not_listed.has_value());
  EXPECT_EQ(not_listed.error().text(), "target: not a mounted external USB card");

  const std::string manual =
      "manual_eject: UDisks2 is not available; eject the card in the file manager, then confirm safe removal in the "
      "updater.";
  const std::string changed = "target: card changed before eject";
  // Nothing is released, so asking again gives the same answer.
  for (int i = 0; i < 2; ++i) {
    auto e = storage.Eject(ctx, *card);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().text(), manual);
  }

  lsblk.prints(cardJson(mount, "9999-0000"), 0);  // another card at the same place
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);

  lsblk.prints("lsblk: cannot open /dev: Permission denied\n", 32);
  auto failed = storage.Inspect(ctx, mount);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "listing: lsblk: cannot open /dev: Permission denied\n: exit status 32");
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);  // the lookup's error is not passed on

  lsblk.prints(cardJson(mount, "4A1B-2C3D"), 0);
  std::filesystem::remove(mount);  // unmounted since lsblk looked: no free space to ask
  auto list = storage.List(ctx);
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(storage.Eject(ctx, *card).error().text(), changed);
}

// Output that cannot be read says no more about the cards than no output.
TEST(LinuxStorage, OutputThatIsNotTheTreeIsAListingFault) {
  TestDir dir;
  FakeLsblk lsblk(dir.path());
  lsblk.prints("[]", 0);
  auto list = RemovableStorage(lsblk.exe()).List(Context::Background());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().text(), "listing: lsblk output: not an object");
}

// This machine's own lsblk: the command line is accepted and whatever it
// lists is an external volume that is not the system's.
TEST(LinuxStorage, RealLsblk) {
  auto list = RemovableStorage().List(Context::Background());
  ASSERT_OK(list);
  for (const auto& t : *list) {
    EXPECT_TRUE(t.External);
    EXPECT_NE(t.Path, "/");
    EXPECT_FALSE(t.Device.empty());
  }
  std::cout << "lsblk lists " << list->size() << " card volume(s) here\n";
}

}  // namespace
}  // namespace qm::platform
