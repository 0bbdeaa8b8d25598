// A pass on a real card in a USB reader, released through UDisks2: a
// stand-in lsblk lists the card, a stand-in UDisks2 on a private bus
// releases it.
#include <gtest/gtest.h>

#include "platform/fake_lsblk.h"
#include "platform/fake_udisks2.h"
#include "platform/private_bus.h"
#include "platform/removable_storage.h"
#include "result_assert.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

constexpr const char* kUuid = "4A1B-2C3D";

class UdisksWizard : public WizardTest {
 protected:
  // The bus must have an address before any fake can use it; the assert ends the test there with
  // the bus's own error. The card gets one photo reporting V1.1.3, and the fake lsblk is set to
  // list the card under kUuid.
  void SetUp() override {
    WizardTest::SetUp();
    ASSERT_FALSE(bus_.address().empty()) << bus_.error();
    writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
    lsblk_.prints(cardJson(card_path(), kUuid), 0);
  }

  FakeUdisks2::Scenario scenario() const {
    FakeUdisks2::Scenario s;
    // Two volumes on two drives: a system volume mounted at "/" and the card's sdb1 mounted at
    // card_path(). The tests expect only sdb1 to be unmounted and only "reader" to be powered off,
    // so the system entries must stay untouched.
    s.volumes = {{"sda2", "/dev/sda2", "1111-2222", "sys-02", "system", {"/"}},
                 {"sdb1", "/dev/sdb1", kUuid, "aa-01", "reader", {card_path()}}};
    s.drives = {{"system", true}, {"reader", true}};
    return s;
  }

  // From "welcome" to the review of the card, ready to install.
  std::unique_ptr<Service> reviewed() {
    wizard::Options o;
    // The storage lists cards through the fake lsblk executable, so what the wizard sees is
    // whatever lsblk_ was last set to print.
    o.Storage = std::make_shared<platform::RemovableStorage>(lsblk_.exe());
    o.Journal = journal_path();
    auto w = make(o);
    w->Act(act("begin"));
    // Exactly one target is expected, because lsblk prints only the card and not the system
    // volume.
    View v = w->Act(startConfirmed());
    EXPECT_EQ(v.Targets.size(), 1u) << v.Detail;
    v = w->Act(select(0));
    EXPECT_EQ(v.State, "review") << v.Detail;
    v = w->Act(act("fresh", "", true));
    // ManualEject is false at review: the release is left to the storage rather than to the user.
    EXPECT_FALSE(v.ManualEject);
    return w;
  }

  void refused(const FakeUdisks2::Answer& unmount, const std::string& error, const std::string& detail);

  // Both fakes are built in tmp_.path(); tmp_ belongs to the base class, so it is constructed
  // before these members.
  PrivateBus bus_{tmp_.path()};
  FakeLsblk lsblk_{tmp_.path()};
};

TEST_F(UdisksWizard, PrepareEndsOnTheRestartWithTheCardReleasedByTheSystem) {
  // The fake UDisks2 must stay alive through "prepare", and an empty error() shows it started.
  FakeUdisks2 udisks(scenario());
  ASSERT_EQ(udisks.error(), "");
  auto w = reviewed();

  View v = w->Act(act("prepare"));
  EXPECT_EQ(v.State, "camera") << v.Detail;
  EXPECT_EQ(v.Ejected, "ejected-os");
  EXPECT_EQ(v.Error, "");
  // The order matters: the filesystem is unmounted first, and only then is the drive holding it
  // powered off.
  EXPECT_EQ(udisks.Calls(), (std::vector<std::string>{"Unmount sdb1", "PowerOff reader"}));
  auto s = LoadSession(journal_path());
  ASSERT_OK(s);
  EXPECT_EQ(s->State, "camera");
  EXPECT_EQ(s->Events->back().Kind, "ejected-os");
  EXPECT_EQ(s->Events->back().Detail, "safe removal confirmed");
}

// A refused release leaves the card prepared and says why; the user can
// still release it by hand and confirm.
void UdisksWizard::refused(const FakeUdisks2::Answer& unmount, const std::string& error, const std::string& detail) {
  // Only the Unmount answer is replaced. Because it fails, PowerOff is never reached, and the
  // calls stop at "Unmount sdb1".
  auto s = scenario();
  s.unmount = unmount;
  FakeUdisks2 udisks(s);
  ASSERT_EQ(udisks.error(), "");
  auto w = reviewed();

  View v = w->Act(act("prepare"));
  // The written files stay, so the session remains "prepared". Error carries the fault code, and
  // Detail carries the full text.
  EXPECT_EQ(v.State, "prepared") << v.Detail;
  EXPECT_EQ(v.Error, error);
  EXPECT_EQ(v.Detail, detail);
  EXPECT_EQ(v.Notice, "eject.failed");
  EXPECT_FALSE(v.ManualEject);
  EXPECT_EQ(LoadSession(journal_path())->State, "prepared");
  EXPECT_EQ(udisks.Calls(), std::vector<std::string>{"Unmount sdb1"});

  // An empty device list makes the card count as gone, so the user's confirmation is accepted.
  lsblk_.prints("{\"blockdevices\":[]}", 0);  // ejected in the file manager
  v = w->Act(act("manual-eject", "", true));
  EXPECT_EQ(v.State, "camera") << v.Detail;
  EXPECT_EQ(v.Ejected, "ejected-user");
}

TEST_F(UdisksWizard, BusyCardLeavesTheManualPath) {
  const std::string busy = "Error unmounting /dev/sdb1: target is busy";
  // A busy device maps to the "eject" code, and the detail wraps the UDisks2 message with the
  // operation and the device.
  refused({"org.freedesktop.UDisks2.Error.DeviceBusy", busy}, "eject",
          "eject: UDisks2 Filesystem.Unmount of /dev/sdb1: " + busy);
}

TEST_F(UdisksWizard, NotAuthorisedLeavesTheManualPath) {
  // A refusal for lack of authorisation maps to "manual_eject", with its own guidance in place of
  // the raw UDisks2 message.
  refused({"org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain", "Not authorized to perform operation"},
          "manual_eject",
          "manual_eject: Not authorised to release the card; eject it in the file manager, then confirm safe "
          "removal in the updater.");
}

}  // namespace
}  // namespace qm::testing
