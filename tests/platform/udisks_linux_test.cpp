// Releasing a card through UDisks2: a stand-in lsblk lists the card, a
// stand-in UDisks2 on a private bus holds it and a system disk beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fake_lsblk.h"
#include "platform/fake_udisks2.h"
#include "platform/private_bus.h"
#include "platform/removable_storage.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::platform {
namespace {

using testing::FakeUdisks2;
using Calls = std::vector<std::string>;

constexpr const char* kUuid = "4A1B-2C3D";
const std::string kNotAvailable =
    "manual_eject: UDisks2 is not available; eject the card in the file manager, then confirm safe removal in the "
    "updater.";
const std::string kNotAuthorised =
    "manual_eject: Not authorised to release the card; eject it in the file manager, then confirm safe removal in "
    "the updater.";
const std::string kChanged = "target: card changed before eject";

class UdisksRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << bus_.error();
    std::filesystem::create_directory(mount_);
    lsblk_.prints(testing::cardJson(mount_, kUuid), 0);
  }

  // The card as UDisks2 sees it, in its reader, beside the system disk.
  FakeUdisks2::Scenario scenario() const {
    FakeUdisks2::Scenario s;
    s.volumes = {{"sda2", "/dev/sda2", "1111-2222", "sys-02", "system", {"/"}},
                 {"sdb1", "/dev/sdb1", kUuid, "aa-01", "reader", {mount_}}};
    s.drives = {{"system", true}, {"reader", true}};
    return s;
  }
  Target card() {
    auto t = storage_.Inspect(Context::Background(), mount_);
    EXPECT_OK(t);
    return t.value_or(Target{});
  }

  TestDir dir_;
  testing::PrivateBus bus_{dir_.path()};
  testing::FakeLsblk lsblk_{dir_.path()};
  std::string mount_ = dir_.path() + "/KV270";
  RemovableStorage storage_{lsblk_.exe()};
};

TEST_F(UdisksRelease, UnmountsPowersOffAndWaitsForTheMountToGo) {
  struct Case {
    const char* name;
    bool can_power_off;
    int mount_lingers;
    bool second_partition_mounted;
    Calls calls;
    int listings;  // before the release, then until the mount is gone
  };
  const Case cases[] = {
      {"powers off the reader", true, 0, false, {"Unmount sdb1", "PowerOff reader"}, 2},
      {"a drive that cannot power off", false, 0, false, {"Unmount sdb1"}, 2},
      {"the mount lingers", false, 3, false, {"Unmount sdb1"}, 5},
      {"another volume of the drive stays mounted", true, 0, true, {"Unmount sdb1"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = scenario();
    s.drives[1].can_power_off = c.can_power_off;
    s.mount_lingers = c.mount_lingers;
    if (c.second_partition_mounted) {
      s.volumes.push_back({"sdb2", "/dev/sdb2", "5555-6666", "aa-02", "reader", {dir_.path() + "/OTHER"}});
    }
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    EXPECT_FALSE(storage_.ManualEjectOnly());
    auto released = storage_.Eject(Context::Background(), card());
    EXPECT_OK(released);
    EXPECT_EQ(udisks.Calls(), c.calls);
    EXPECT_EQ(udisks.Listings(), c.listings);
  }
}

// Once the card is unmounted it may be taken out: a power-off that UDisks2
// refuses (a dual-slot reader whose other card is mounted, no right to
// power off, a failure) still releases the card.
TEST_F(UdisksRelease, ARefusedPowerOffAfterTheUnmountStillReleases) {
  const std::pair<std::string, std::string> refusals[] = {
      {"org.freedesktop.UDisks2.Error.Failed", "A drive that is part of the same device is in use"},
      {"org.freedesktop.UDisks2.Error.NotAuthorized", "Not authorized to perform operation"},
      {"org.freedesktop.UDisks2.Error.Failed", "Error powering off drive: no such device"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.second);
    auto s = scenario();
    s.power_off = {refusal.first, refusal.second};
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    EXPECT_OK(storage_.Eject(Context::Background(), card()));
    EXPECT_EQ(udisks.Calls(), (Calls{"Unmount sdb1", "PowerOff reader"}));
  }
}

// A damaged card is repaired where it is: unmounted, repaired by UDisks2,
// mounted again. A repair that fails or leaves damage is an error that says
// so, and the card is mounted again all the same; only the card is touched.
TEST_F(UdisksRelease, RepairUnmountsRepairsAndMountsTheCardAgain) {
  struct Case {
    const char* name;
    FakeUdisks2::Answer repair;
    bool repaired;
    std::string error;  // empty: repaired
  };
  const Case cases[] = {
      {"repaired", {}, true, ""},
      {"damage remains", {}, false, "UDisks2 Filesystem.Repair of /dev/sdb1: damage remains"},
      {"not offered",
       {"org.freedesktop.DBus.Error.UnknownMethod", "No such method Repair"},
       true,
       "UDisks2 Filesystem.Repair of /dev/sdb1: No such method Repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = scenario();
    s.repair = c.repair;
    s.repaired = c.repaired;
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    auto st = storage_.Repair(Context::Background(), card());
    if (c.error.empty()) {
      EXPECT_OK(st);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().text(), c.error);
    }
    EXPECT_EQ(udisks.Calls(), (Calls{"Unmount sdb1", "Repair sdb1", "Mount sdb1"}));
  }
  Target other = card();
  other.ID = "SERIAL:aa-01:0000-0000";
  FakeUdisks2 udisks(scenario());
  ASSERT_EQ(udisks.error(), "");
  EXPECT_FALSE(storage_.Repair(Context::Background(), other).has_value());
  EXPECT_TRUE(udisks.Calls().empty());
}

// UDisks2 says "not mounted" when someone else unmounted the card after
// lsblk saw it: the drive is still powered off.
TEST_F(UdisksRelease, AlreadyUnmountedStillPowersOff) {
  auto s = scenario();
  s.unmount = {"org.freedesktop.UDisks2.Error.NotMounted", "Not mounted"};
  FakeUdisks2 udisks(s);
  ASSERT_EQ(udisks.error(), "");
  auto released = storage_.Eject(Context::Background(), card());
  EXPECT_OK(released);
  EXPECT_EQ(udisks.Calls(), (Calls{"Unmount sdb1", "PowerOff reader"}));
}

// Whatever UDisks2 has at the card's path, it is left alone unless it is
// the card lsblk listed: same device, same partition, same file system.
TEST_F(UdisksRelease, NothingButTheCardIsTouched) {
  struct Case {
    const char* name;
    void (*change)(FakeUdisks2::Scenario&);
  };
  const Case cases[] = {
      {"another device mounted at the path",
       [](FakeUdisks2::Scenario& s) {
         s.volumes.push_back({"sdc1", "/dev/sdc1", kUuid, "aa-01", "reader", s.volumes[1].mounts});
         s.volumes[1].mounts.clear();
       }},
      {"another file system on the device", [](FakeUdisks2::Scenario& s) { s.volumes[1].uuid = "9999-0000"; }},
      {"another partition", [](FakeUdisks2::Scenario& s) { s.volumes[1].part_uuid = "bb-01"; }},
      {"gone between listing and release", [](FakeUdisks2::Scenario& s) { s.volumes.pop_back(); }},
      {"no longer mounted", [](FakeUdisks2::Scenario& s) { s.volumes[1].mounts.clear(); }},
  };
  const Target t = card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = scenario();
    c.change(s);
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    auto released = storage_.Eject(Context::Background(), t);
    ASSERT_FALSE(released.has_value());
    EXPECT_EQ(released.error().text(), kChanged);
    EXPECT_EQ(udisks.Calls(), Calls{});
  }
}

TEST_F(UdisksRelease, ACardThatLsblkNoLongerListsOrTheSystemDiskIsNeverAskedFor) {
  FakeUdisks2 udisks(scenario());
  ASSERT_EQ(udisks.error(), "");
  const Target t = card();

  Target system = t;  // as if the system disk were handed over
  system.Path = "/";
  system.Device = "/dev/sda2";
  system.ID = "DISK0:sys-02:1111-2222";
  EXPECT_EQ(storage_.Eject(Context::Background(), system).error().text(), kChanged);

  lsblk_.prints(testing::cardJson(mount_, "9999-0000"), 0);  // another card took the path
  EXPECT_EQ(storage_.Eject(Context::Background(), t).error().text(), kChanged);
  lsblk_.prints("{\"blockdevices\":[]}", 0);  // pulled out
  EXPECT_EQ(storage_.Eject(Context::Background(), t).error().text(), kChanged);

  EXPECT_EQ(udisks.Listings(), 0);
  EXPECT_EQ(udisks.Calls(), Calls{});
}

// The card list follows UDisks2: a drive or a partition that comes or goes,
// and a file system mounted or unmounted, are each counted as a change.
TEST_F(UdisksRelease, CardChangesFollowUdisksSignals) {
  FakeUdisks2 udisks(scenario());
  ASSERT_EQ(udisks.error(), "");
  struct Case {
    const char* name;
    const char* path;
    const char* iface;
    const char* member;
    const char* body;
  };
  const Case cases[] = {
      {"a partition added", "", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
       "(objectpath '/org/freedesktop/UDisks2/block_devices/sdc1', @a{sa{sv}} {})"},
      {"a partition removed", "", "org.freedesktop.DBus.ObjectManager", "InterfacesRemoved",
       "(objectpath '/org/freedesktop/UDisks2/block_devices/sdc1', ['org.freedesktop.UDisks2.Block'])"},
      {"a file system mounted", "/block_devices/sdb1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
       "('org.freedesktop.UDisks2.Filesystem', {'MountPoints': <[b'/media/KV270']>}, @as [])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = storage_.CardChanges();
    ASSERT_EQ(udisks.Signal(c.path, c.iface, c.member, c.body), "");
    // Signals arrive on the watch's own thread: wait for it, within a bound.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (storage_.CardChanges() == before && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(storage_.CardChanges(), before);
  }
}

TEST_F(UdisksRelease, RefusalsOfUdisks) {
  struct Case {
    const char* name;
    FakeUdisks2::Answer unmount, power_off;
    std::string text;
    Calls calls;
  };
  const std::string busy = "Error unmounting /dev/sdb1: target is busy";
  const Case cases[] = {
      {"busy",
       {"org.freedesktop.UDisks2.Error.DeviceBusy", busy},
       {},
       "UDisks2 Filesystem.Unmount of /dev/sdb1: " + busy,
       {"Unmount sdb1"}},
      {"busy, as older releases say it",
       {"org.freedesktop.UDisks2.Error.Failed", busy},
       {},
       "UDisks2 Filesystem.Unmount of /dev/sdb1: " + busy,
       {"Unmount sdb1"}},
      {"not authorised to unmount",
       {"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation"},
       {},
       kNotAuthorised,
       {"Unmount sdb1"}},
      {"the bus refuses",
       {"org.freedesktop.DBus.Error.AccessDenied", "Rejected send message"},
       {},
       kNotAuthorised,
       {"Unmount sdb1"}},
  };
  const Target t = card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = scenario();
    s.unmount = c.unmount;
    s.power_off = c.power_off;
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    auto released = storage_.Eject(Context::Background(), t);
    ASSERT_FALSE(released.has_value());
    EXPECT_EQ(released.error().text(), c.text);
    EXPECT_EQ(udisks.Calls(), c.calls);
  }
}

TEST_F(UdisksRelease, WithoutUdisksTheUserReleasesTheCard) {
  const Target t = card();
  // A bus without UDisks2 on it.
  EXPECT_TRUE(storage_.ManualEjectOnly());
  EXPECT_EQ(storage_.Eject(Context::Background(), t).error().text(), kNotAvailable);
  {
    // No bus at all.
    testing::NoSystemBus none(dir_.path());
    EXPECT_TRUE(storage_.ManualEjectOnly());
    EXPECT_EQ(storage_.Eject(Context::Background(), t).error().text(), kNotAvailable);
  }
  // UDisks2 has come: the same card is released.
  FakeUdisks2 udisks(scenario());
  ASSERT_EQ(udisks.error(), "");
  EXPECT_FALSE(storage_.ManualEjectOnly());
  EXPECT_OK(storage_.Eject(Context::Background(), t));
}

// Replies of another shape than UDisks2 documents are errors that name
// the reply; nothing is unmounted.
TEST_F(UdisksRelease, RepliesOfAnotherShape) {
  const std::string sdb1 = "objectpath '/org/freedesktop/UDisks2/block_devices/sdb1'";
  const std::string block = "'org.freedesktop.UDisks2.Block': {'Device': <b'/dev/sdb1'>, 'IdUUID': <'" +
                            std::string(kUuid) + "'>, 'Drive': <objectpath '/org/freedesktop/UDisks2/drives/reader'>}";
  const std::string fs = "'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <[b'" + mount_ + "']>}";
  const std::string prefix = "UDisks2 GetManagedObjects reply: ";
  struct Case {
    std::string reply;
    std::string text;
  };
  const Case cases[] = {
      {"('not the objects',)", prefix + "type (s), expected (a{oa{sa{sv}}})"},
      {"()", prefix + "type (), expected (a{oa{sa{sv}}})"},
      {"({" + sdb1 + ": {" + block + ", 'org.freedesktop.UDisks2.Filesystem': {'MountPoints': <['" + mount_ +
           "']>}}},)",
       prefix + "org.freedesktop.UDisks2.Filesystem.MountPoints of /org/freedesktop/UDisks2/block_devices/sdb1 is "
                "as, not aay"},
      {"({" + sdb1 + ": {'org.freedesktop.UDisks2.Block': {'IdUUID': <'x'>, 'Drive': <objectpath '/'>}, " + fs + "}},)",
       prefix + "org.freedesktop.UDisks2.Block.Device of /org/freedesktop/UDisks2/block_devices/sdb1 is missing"},
      {"({" + sdb1 +
           ": {'org.freedesktop.UDisks2.Block': {'Device': <'/dev/sdb1'>, 'IdUUID': <'x'>, 'Drive': "
           "<objectpath '/'>}, " +
           fs + "}},)",
       prefix + "org.freedesktop.UDisks2.Block.Device of /org/freedesktop/UDisks2/block_devices/sdb1 is s, not ay"},
      {"({" + sdb1 + ": {" + block + ", " + fs +
           ", 'org.freedesktop.UDisks2.Partition': {'UUID': <7>}}, objectpath "
           "'/org/freedesktop/UDisks2/drives/reader': {'org.freedesktop.UDisks2.Drive': {}}},)",
       prefix + "org.freedesktop.UDisks2.Partition.UUID of /org/freedesktop/UDisks2/block_devices/sdb1 is i, not s"},
      {"({" + sdb1 + ": {" + block + ", " + fs +
           "}, objectpath '/org/freedesktop/UDisks2/drives/reader': {'org.freedesktop.UDisks2.Drive': "
           "{'CanPowerOff': <'yes'>}}},)",
       prefix + "org.freedesktop.UDisks2.Drive.CanPowerOff of /org/freedesktop/UDisks2/drives/reader is s, not b"},
  };
  const Target t = card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto s = scenario();
    s.objects_reply = c.reply;
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    auto released = storage_.Eject(Context::Background(), t);
    ASSERT_FALSE(released.has_value());
    EXPECT_EQ(released.error().text(), c.text);
    EXPECT_EQ(released.error().code(), "unknown");
    EXPECT_EQ(udisks.Listings(), 1);
    EXPECT_EQ(udisks.Calls(), Calls{});
  }
}

// The release ends with its context: a call that gets no answer, or a mount
// that does not go, never holds it longer.
TEST_F(UdisksRelease, EndsAtTheDeadline) {
  struct Case {
    const char* name;
    bool hangs;
  };
  const Case cases[] = {{"Unmount gets no answer", true}, {"the mount never goes", false}};
  const Target t = card();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = scenario();
    s.drives[1].can_power_off = false;
    s.unmount_hangs = c.hangs;
    s.mount_stays = !c.hangs;
    FakeUdisks2 udisks(s);
    ASSERT_EQ(udisks.error(), "");
    auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(3));
    const auto start = std::chrono::steady_clock::now();
    auto released = storage_.Eject(ctx, t);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(released.has_value());
    EXPECT_EQ(released.error().text(), "context deadline exceeded");
    // Well below the release's own limit of 30 s: the caller's deadline ruled.
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_EQ(udisks.Calls(), Calls{"Unmount sdb1"});
  }
}

TEST_F(UdisksRelease, CancellingReachesACallInFlight) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  auto s = scenario();
  s.unmount_hangs = true;
  s.on_unmount = cancel;
  FakeUdisks2 udisks(s);
  ASSERT_EQ(udisks.error(), "");
  auto released = storage_.Eject(ctx, card());
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(released.error().text(), "context canceled");
  EXPECT_EQ(udisks.Calls(), Calls{"Unmount sdb1"});
}

}  // namespace
}  // namespace qm::platform
