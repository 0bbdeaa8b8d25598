// The lsblk reader on captured output of real machines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/lsblk.h"
#include "result_assert.h"

namespace qm::platform {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QM_LSBLK_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

Target volume(std::string id, std::string path, std::string label, std::string device, std::string parent,
              std::string fs, std::uint64_t capacity, bool read_only = false) {
  Target t;
  t.ID = std::move(id);
  t.Path = std::move(path);
  t.Label = std::move(label);
  t.Device = std::move(device);
  t.Parent = std::move(parent);
  t.FS = std::move(fs);
  t.Capacity = capacity;
  t.External = true;
  t.ReadOnly = read_only;
  return t;
}

struct Case {
  const char* fixture;
  std::vector<Target> want;
};

class LsblkCaptured : public ::testing::TestWithParam<Case> {};

TEST_P(LsblkCaptured, ListsMountedPartitionsOfUsbDisksOnly) {
  auto got = ParseLsblk(fixture(GetParam().fixture));
  ASSERT_OK(got);
  EXPECT_EQ(*got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Machines, LsblkCaptured,
                         ::testing::Values(
                             // A laptop: NVMe system disk, a USB card reader with a FAT32 card,
                             // a second reader slot without a card.
                             Case{"card-reader.json",
                                  {volume("000000264001:3c2a1b9d-01:4A1B-2C3D", "/media/ana/KV270", "KV270",
                                          "/dev/sda1", "/dev/sda", "FAT32", 63860375552)}},
                             // Two partitions of one stick share the parent; no serial, so the
                             // WWN names the disk; the first of several mount points is used.
                             Case{"stick-two-partitions.json",
                                  {volume("0x5000000000000001:0d5e7f21-01:5E2F-1A0B", "/media/ana/STICK A", "STICK A",
                                          "/dev/sdc1", "/dev/sdc", "FAT32", 16005464064),
                                   volume("0x5000000000000001:0d5e7f21-02:64A1-B2C3", "/media/ana/STICK B", "STICK B",
                                          "/dev/sdc2", "/dev/sdc", "exfat", 16004415488)}},
                             // The system on a USB disk ("/" and "/boot/firmware"), "/usr/local"
                             // inside an encrypted USB partition, a loop device: only the card.
                             Case{"system-on-usb.json",
                                  {volume("C0FFEE000042:5a6b7c8d-01:3E4F-5A6B", "/run/media/ana/CARD", "CARD",
                                          "/dev/sdc1", "/dev/sdc", "FAT32", 7947157504)}},
                             // A write-protected card, exFAT beside an unmounted partition, FAT16
                             // on a disk without a partition table, a SATA disk, a USB DVD drive.
                             Case{"mixed-cards.json",
                                  {volume("LOCKED0001:6e1f2a3b-01:1111-2222", "/media/ana/LOCKED", "LOCKED",
                                          "/dev/sdd1", "/dev/sdd", "FAT32", 31910789120, true),
                                   volume("XC128000000001:7f2a3b4c-01:6A5B-4C3D", "/media/ana/XC128", "XC128",
                                          "/dev/sde1", "/dev/sde", "exfat", 127861260288),
                                   volume("::0A1B-2C3D", "/media/ana/OLDCARD", "OLDCARD", "/dev/sdf", "/dev/sdf",
                                          "vfat", 2013265920)}},
                             // lsblk before 2.37: every value a string, one "mountpoint", no
                             // "path"; a read-only partition on a writable disk.
                             Case{"old-lsblk.json",
                                  {volume("OLD0001:11aa22bb-01:9A8B-7C6D", "/media/KV270", "KV270", "/dev/sdb1",
                                          "/dev/sdb", "FAT32", 8049917952, true)}},
                             // A virtual machine's disks have no transport.
                             Case{"virtual-machine.json", {}}));

TEST(Lsblk, VolumeWithoutAnyIdentifierHasEmptyId) {
  const char* json = R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"USB","ro":false,"size":1024,
    "mountpoints":[null],"children":[{"name":"sdb1","type":"part","ro":false,"fstype":"vfat","fsver":"FAT32",
    "size":512,"mountpoints":["/media/x"]}]}]})";
  auto got = ParseLsblk(json);
  ASSERT_OK(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].ID, "");  // the engine refuses it rather than confuse two cards
  EXPECT_EQ((*got)[0].Device, "/dev/sdb1");
}

TEST(Lsblk, WrongShapesAreErrors) {
  const char* bad[] = {
      "",
      "lsblk: unknown column: MOUNTPOINTS",
      "[]",
      R"({"blockdevices":{}})",
      R"({"blockdevices":[1]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","children":{}}]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","size":-1,"mountpoints":["/m"]}]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","size":"12k","mountpoints":["/m"]}]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","ro":"yes","mountpoints":["/m"]}]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","mountpoints":"/m"}]})",
      R"({"blockdevices":[{"name":"sdb","type":"disk","tran":"usb","mountpoints":[null],
         "children":[{"name":"sdb1","type":"part","label":7,"mountpoints":["/m"]}]}]})",
  };
  for (const char* json : bad) {
    auto got = ParseLsblk(json);
    EXPECT_FALSE(got.has_value()) << json;
    if (!got) {
      EXPECT_EQ(got.error().code(), "unknown") << got.error().text();
    }
  }
}

}  // namespace
}  // namespace qm::platform
