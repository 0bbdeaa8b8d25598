/*
 * Tests the simulated camera through its public calls: making a card folder, the sample JPEG bytes
 * it writes, its connection states, and the checks that stop work when the folder or marker is
 * swapped. Every test runs in SimTest, whose fresh folder is also the user's temporary folder, so
 * card() is a child of it as Camera::New requires. Photos are read back with ReadPhoto and judged
 * by their EXIF fields. Files the updater owns are compared with the package payloads.
 */
#include "simulator/camera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/hash.h"
#include "core/photo.h"
#include "result_assert.h"
#include "sim_fixture.h"
#include "simulator/sample_jpeg.h"

namespace qm::simulator {
namespace {

namespace fs = std::filesystem;
using testing::SimTest;

// Reads the whole file in binary. A missing file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(SimTest, NewCardHoldsMarkerDcimAndAnEligibleFirstPhoto) {
  auto cam = camera();
  ASSERT_NE(cam, nullptr);
  EXPECT_EQ(slurp(card() + "/.quellmark-simulated-camera"), "Quellmark simulated camera v1\n");
  auto photo = ReadPhoto(card() + "/DCIM/DEMO_0001.JPG");
  ASSERT_OK(photo);
  EXPECT_EQ(photo->Make, "Quellmark");
  EXPECT_EQ(photo->Model, "KV270");
  EXPECT_EQ(photo->Software, "V1.1.3");
  EXPECT_TRUE(Eligible(*photo));
  // The journal lives beside the card folder in the temporary folder, not on the card.
  EXPECT_EQ(cam->Journal(), NativePath(tmp_.path() + "/.card-state/session-incremental-v3.json"));
  EXPECT_EQ(cam->Root(), card());
}

TEST_F(SimTest, SamplePhotoLayout) {
  auto jpeg = sampleJPEGFor("Quellmark", "KV270", "V1.2.1D");
  ASSERT_OK(jpeg);
  const auto& b = *jpeg;
  ASSERT_GT(b.size(), 100u);
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin(), b.begin() + 4)), (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE1}));
  const std::size_t tiff = 12;  // FF D8, FF E1, length, "Exif\0\0"
  // Reads four little-endian bytes counted from the start of the TIFF header.
  auto u32 = [&](std::size_t at) {
    return static_cast<unsigned>(b[tiff + at] | b[tiff + at + 1] << 8 | b[tiff + at + 2] << 16 |
                                 b[tiff + at + 3] << 24);
  };
  // The TIFF header takes 8 bytes and the entry count 2, so entries begin at 10 and are 12 bytes
  // apart: 10, 22, 34. Their value offset sits 8 bytes into each entry. The offsets follow the
  // string sizes: "Quellmark\0" is 10 bytes, so 50+10=60, and "KV270\0" is 6 bytes, so 60+6=66.
  EXPECT_EQ(u32(10 + 8), 50u);  // Make
  EXPECT_EQ(u32(22 + 8), 60u);  // Model
  EXPECT_EQ(u32(34 + 8), 66u);  // Software
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[tiff + 50]), 10), std::string("Quellmark\0", 10));
  // The encoder's output follows the APP1 segment without its own start marker.
  const std::size_t app1_end = 4 + (static_cast<std::size_t>(b[4]) << 8 | b[5]);
  EXPECT_EQ(b[app1_end], 0xFF);
  EXPECT_NE(b[app1_end + 1], 0xD8);
  EXPECT_EQ(b[b.size() - 2], 0xFF);
  EXPECT_EQ(b[b.size() - 1], 0xD9);
  // The encoder's frame: baseline (SOF0), 8-bit samples, 24 lines of 32
  // pixels, three components. Its tables and segments before it are its own.
  std::size_t at = app1_end;
  // Skips whole segments by their lengths until the frame header (C0) or the scan start (DA),
  // whichever comes first.
  while (at + 4 <= b.size() && b[at] == 0xFF && b[at + 1] != 0xC0 && b[at + 1] != 0xDA) {
    at += 2 + (static_cast<std::size_t>(b[at + 2]) << 8 | b[at + 3]);
  }
  ASSERT_LE(at + 10, b.size());
  // The segment length is 0x11 = 17 = 8 + 3 components × 3 bytes. The height is 0x0018 = 24 and
  // the width is 0x0020 = 32.
  EXPECT_EQ((std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                       b.begin() + static_cast<std::ptrdiff_t>(at) + 10)),
            (std::vector<std::uint8_t>{0xFF, 0xC0, 0x00, 0x11, 8, 0, 24, 0, 32, 3}));

  // A value of four bytes or fewer sits in the entry itself.
  auto short_values = sampleJPEGFor("QM", "K1", "V1");
  ASSERT_OK(short_values);
  // "QM\0" is 3 bytes, so it sits in the Make entry's own value field at 10+8 instead of behind an
  // offset.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&(*short_values)[tiff + 10 + 8]), 3), std::string("QM\0", 3));
}

TEST_F(SimTest, NewRefusesUnsafeOrForeignFolders) {
  // Not eligible: refused before any folder is touched.
  auto bad = Camera::New(card(), testing::simPackage(), {"V9.9.9"});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "version: unsupported demo version");
  EXPECT_FALSE(fs::exists(card()));

  // The temporary folder itself, a path outside it, and its parent are not children of the
  // temporary folder, so each is refused.
  for (const std::string& where : {tmp_.path(), std::string("/var/quellmark-test"), tmp_.path() + "/.."}) {
    auto got = Camera::New(where, testing::simPackage());
    ASSERT_FALSE(got.has_value()) << where;
    EXPECT_EQ(got.error().text(), "simulated camera must be a child of a temporary directory") << where;
  }

  // A folder that already holds someone else's file is not taken over. That file must survive the
  // refusal untouched.
  fs::create_directories(card());
  std::ofstream(card() + "/photo.jpg") << "someone's";
  auto foreign = Camera::New(card(), testing::simPackage());
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error().text(), "simulator directory is not owned: " + card());
  // A marker with text other than the expected v1 line does not make the folder the simulator's.
  std::ofstream(card() + "/.quellmark-simulated-camera") << "Quellmark simulated camera v2\n";
  EXPECT_EQ(Camera::New(card(), testing::simPackage()).error().text(), "simulator directory is not owned: " + card());
  EXPECT_EQ(slurp(card() + "/photo.jpg"), "someone's");
}

TEST_F(SimTest, EmptyFolderIsTakenOverAndAnExistingCardKeepsItsPhoto) {
  fs::create_directories(card());
  ASSERT_NE(camera(), nullptr);
  // A second camera on an existing card keeps its first photo: the version list here does not
  // rewrite DEMO_0001, which stays V1.1.3.
  auto again = camera({"V1.2.0"});
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ReadPhoto(card() + "/DCIM/DEMO_0001.JPG")->Software, "V1.1.3");

  TestDir other;
  // New insists on a child of the temporary folder, so the temporary folder is pointed at the
  // second test folder first.
  SetTempDir(other.path());
  auto v120 = Camera::New(other.path() + "/c", testing::simPackage(), {"V1.2.0"});
  ASSERT_OK(v120);
  EXPECT_EQ(ReadPhoto(other.path() + "/c/DCIM/DEMO_0001.JPG")->Software, "V1.2.0");
}

TEST_F(SimTest, ConnectionStates) {
  auto cam = camera();
  const auto ctx = Context::Background();
  auto list = cam->List(ctx);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  const Target t = list->front();
  EXPECT_EQ(t.ID, "simulated:" + Hash(card()));
  EXPECT_EQ(t.Label, "QUELLMARK DEMO");
  EXPECT_EQ(t.FS, "FAT32");
  EXPECT_EQ(t.Unit, 32768u);
  EXPECT_EQ(cam->Inspect(ctx, card())->ID, t.ID);
  // Inspect matches the card path exactly, so a trailing slash counts as another, absent device.
  EXPECT_EQ(cam->Inspect(ctx, card() + "/").error().text(), "target: simulated camera is disconnected");

  Target other = t;
  other.ID = "simulated:other";
  // The count of comings and goings, which a card list follows, grows
  // only when the camera is plugged in or out.
  EXPECT_EQ(cam->CardChanges(), 0u);
  EXPECT_EQ(cam->Eject(ctx, other).error().text(), "target: wrong simulated card");
  EXPECT_EQ(cam->CardChanges(), 0u);
  ASSERT_OK(cam->Eject(ctx, t));
  EXPECT_EQ(cam->CardChanges(), 1u);
  EXPECT_TRUE(cam->List(ctx)->empty());
  EXPECT_EQ(cam->Inspect(ctx, card()).error().text(), "target: simulated camera is disconnected");
  // After the eject the card is gone, so even its own target is treated as the wrong card.
  EXPECT_EQ(cam->Eject(ctx, t).error().text(), "target: wrong simulated card");
  ASSERT_OK(cam->Connect());
  EXPECT_EQ(cam->CardChanges(), 2u);
  // Connecting an already connected camera changes nothing, so the count stays at 2.
  ASSERT_OK(cam->Connect());
  EXPECT_EQ(cam->CardChanges(), 2u);
  EXPECT_EQ(cam->List(ctx)->size(), 1u);

  Session s = Session::Blank();
  // These three journal states all leave the camera unplugged. Only the first restore changes the
  // connection, so the count rises once, from 2 to 3.
  for (const char* state : {"camera", "ejected", "prepared"}) {
    s.State = state;
    cam->Restore(s);
    EXPECT_TRUE(cam->List(ctx)->empty()) << state;
  }
  EXPECT_EQ(cam->CardChanges(), 3u);
  s.State = "select";
  cam->Restore(s);
  EXPECT_EQ(cam->CardChanges(), 4u);
  EXPECT_EQ(cam->List(ctx)->size(), 1u);

  auto [cancelled, cancel] = Context::WithCancel(ctx);
  cancel();
  EXPECT_EQ(cam->List(cancelled).error().text(), "context canceled");
}

TEST_F(SimTest, ReplacedFolderOrMarkerStopsEveryOperation) {
  auto cam = camera();
  // Moving the folder aside and copying the marker into a new folder at the same path still counts
  // as a changed directory. A matching marker is not enough.
  fs::rename(card(), card() + "-moved");
  fs::create_directories(card());
  fs::copy(card() + "-moved/.quellmark-simulated-camera", card() + "/.quellmark-simulated-camera");
  EXPECT_EQ(cam->List(Context::Background()).error().text(), "target: simulator directory changed");
  EXPECT_EQ(cam->Connect().error().text(), "target: simulator directory changed");
  EXPECT_EQ(cam->Reset().error().text(), "target: simulator directory changed");
  EXPECT_EQ(cam->AddPhoto("V1.2.0", "X.JPG").error().text(), "target: simulator directory changed");

  auto fresh = Camera::New(tmp_.path() + "/card2", testing::simPackage());
  ASSERT_OK(fresh);
  // A carriage return in place of the newline is enough for the marker to count as changed.
  std::ofstream(tmp_.path() + "/card2/.quellmark-simulated-camera") << "Quellmark simulated camera v1\r";
  EXPECT_EQ((*fresh)->List(Context::Background()).error().text(), "target: simulator marker changed");
  fs::remove(tmp_.path() + "/card2/.quellmark-simulated-camera");
  // With the marker gone, the error is reported as not found rather than as changed.
  auto missing = (*fresh)->List(Context::Background());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().notFound());
}

TEST_F(SimTest, ResetRemovesOnlyTheUpdatersOwnFiles) {
  auto cam = camera();
  const auto& pkg = testing::simPackage();
  std::ofstream(card() + "/FW_K7Q2.bin") << "not firmware";
  // The file name is one the updater writes, but the content is not a package payload. Reset
  // refuses with a conflict and leaves the file as it was.
  EXPECT_EQ(cam->Reset().error().text(), "conflict: FW_K7Q2.bin");
  EXPECT_EQ(slurp(card() + "/FW_K7Q2.bin"), "not firmware");

  // Files whose bytes match package payloads count as the updater's own, and Reset deletes them.
  std::ofstream(card() + "/FW_K7Q2.bin", std::ios::binary | std::ios::trunc) << pkg.Payloads[3].Data.text();
  std::ofstream(card() + "/BT40713C.bin", std::ios::binary) << pkg.Payloads[1].Data.text();
  ASSERT_OK(cam->Eject(Context::Background(), cam->List(Context::Background())->front()));
  ASSERT_OK(cam->Reset());
  EXPECT_FALSE(fs::exists(card() + "/FW_K7Q2.bin"));
  EXPECT_FALSE(fs::exists(card() + "/BT40713C.bin"));
  EXPECT_TRUE(fs::exists(card() + "/DCIM/DEMO_0001.JPG"));
  // Reset reconnects the ejected camera as well as clearing the card.
  EXPECT_EQ(cam->List(Context::Background())->size(), 1u);  // reconnected
}

TEST_F(SimTest, SimulateInstallChecksThePassFiles) {
  auto cam = camera();
  const auto& pkg = testing::simPackage();
  // Installing needs the card ejected first, as after a real release.
  EXPECT_EQ(cam->SimulateInstall(1).error().text(), "state: simulated card must be ejected before restart");
  ASSERT_OK(cam->Eject(Context::Background(), cam->List(Context::Background())->front()));
  auto missing = cam->SimulateInstall(4);
  ASSERT_FALSE(missing.has_value());
  // A missing image is a failed check the wizard recovers from by preparing
  // again, not a bare system error.
  EXPECT_EQ(missing.error().text(), "verify: FW_K7Q2.bin");

  std::string image(pkg.Payloads[3].Data.text());
  std::ofstream(card() + "/FW_K7Q2.bin", std::ios::binary) << image;
  EXPECT_OK(cam->SimulateInstall(4));
  // Flipping one bit of the image at byte 1000 is enough to fail the digest check.
  image[1000] ^= 1;
  std::ofstream(card() + "/FW_K7Q2.bin", std::ios::binary | std::ios::trunc) << image;
  EXPECT_EQ(cam->SimulateInstall(4).error().text(), "verify: FW_K7Q2.bin");
  EXPECT_EQ(cam->SimulateInstall(9).error().text(), "state: invalid pass");
  // None of the failed installs reconnects the camera.
  EXPECT_TRUE(cam->List(Context::Background())->empty());  // still disconnected
}

TEST_F(SimTest, AddedPhotos) {
  auto cam = camera();
  ASSERT_OK(cam->AddPhoto("V1.2.0", "DEMO_0003.JPG"));
  EXPECT_EQ(ReadPhoto(card() + "/DCIM/DEMO_0003.JPG")->Software, "V1.2.0");
  const std::string before = slurp(card() + "/DCIM/DEMO_0003.JPG");
  // An existing name is refused, and the photo already there is left byte for byte as it was.
  EXPECT_FALSE(cam->AddPhoto("V1.2.4", "DEMO_0003.JPG").has_value());
  EXPECT_EQ(slurp(card() + "/DCIM/DEMO_0003.JPG"), before);
  for (const char* bad : {"", "sub/X.JPG", "../X.JPG", "/tmp/X.JPG"}) {
    EXPECT_EQ(cam->AddPhoto("V1.2.0", bad).error().text(), "photo name must be a base name") << bad;
  }
  ASSERT_OK(cam->AddForeignPhoto("IMG_0001.JPG"));
  auto foreign = ReadPhoto(card() + "/DCIM/IMG_0001.JPG");
  ASSERT_OK(foreign);
  EXPECT_EQ(foreign->Make, "Canon");
  EXPECT_EQ(foreign->Model, "PowerShot");
  EXPECT_EQ(foreign->Software, "1.0");
  // Its make is not the simulated camera's, so the photo is not eligible.
  EXPECT_FALSE(Eligible(*foreign));
}

TEST_F(SimTest, TakenPhotosNeverReuseAName) {
  auto cam = camera();
  ASSERT_OK(cam->AddPhoto("V1.1.6A", "DEMO_0003.JPG"));
  const std::string before = slurp(card() + "/DCIM/DEMO_0003.JPG");
  struct Case {
    const char* release;
    const char* name;
  };
  // TakePhoto picks the lowest free number. DEMO_0003 is taken already, so it is skipped: 0002,
  // then 0004 and 0005.
  const Case cases[] = {{"V1.2.0", "DEMO_0002.JPG"}, {"V1.2.1D", "DEMO_0004.JPG"}, {"V1.2.4", "DEMO_0005.JPG"}};
  for (const auto& c : cases) {
    auto taken = cam->TakePhoto(c.release);
    ASSERT_OK(taken);
    EXPECT_EQ(*taken, c.name);
    EXPECT_EQ(ReadPhoto(card() + "/DCIM/" + c.name)->Software, c.release);
  }
  // Taking photos never overwrites the photo added by hand.
  EXPECT_EQ(slurp(card() + "/DCIM/DEMO_0003.JPG"), before);
}

}  // namespace
}  // namespace qm::simulator
