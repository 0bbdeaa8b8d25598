// Decoding the Windows volume script's output, and the Target it gives.
// Runs on every system: only running the script needs Windows.
#include <gtest/gtest.h>

#include "platform/win_volume.h"
#include "result_assert.h"

namespace qm::platform {
namespace {

// A volume with every field set to a non-default value, so a case that drops or mixes up any field
// fails the comparison.
WinVolume card() {
  WinVolume v;
  v.Path = "E:\\";
  v.Label = "KV270";
  v.FS = "FAT32";
  v.ID =
      "USBSTOR\\DISK&VEN_GENERIC:{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}:\\\\?\\Volume{1a2b3c4d-0000-0000-0000-"
      "100000000000}\\";
  v.Size = 63860375552;
  v.Free = 63000000000;
  v.Unit = 32768;
  v.External = true;
  v.ReadOnly = false;
  v.Disk = 1;
  return v;
}

// One decoding case: a name shown when the case fails, the script's raw output, and the volumes it
// must give, in order.
struct Case {
  const char* name;
  const char* json;
  std::vector<WinVolume> want;
};

// Each expected volume starts from card() and changes only the fields its JSON changes, so a
// mismatch points at the decoding of those fields.
std::vector<Case> decodedCases() {
  WinVolume lower = card();
  WinVolume zeros;  // nulls and missing keys
  zeros.Path = "F:\\";
  WinVolume second = card();
  second.Path = "G:\\";
  second.Label = "";
  second.FS = "exFAT";
  second.ID = "USBSTOR\\DISK&VEN_GENERIC:{5f5e5d5c-0000-0000-0000-000000000002}:";
  second.Disk = 3;
  WinVolume first = card();
  first.Path = "F:\\";
  first.Disk = 3;
  WinVolume big = card();
  // 18446744073709551615 is the largest unsigned 64-bit value, so Size must take the full unsigned
  // range. Disk -1 shows that Disk is signed.
  big.Size = 18446744073709551615u;
  big.Disk = -1;
  return {
      {"no volume", "[]\r\n", {}},
      {"one volume, keys in any order",
       R"([{"Unit":32768,"ReadOnly":false,"Path":"E:\\","Label":"KV270","FS":"FAT32","ID":"USBSTOR\\DISK&VEN_GENERIC:{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}:\\\\?\\Volume{1a2b3c4d-0000-0000-0000-100000000000}\\","Size":63860375552,"Free":63000000000,"External":true,"Disk":1}])",
       {card()}},
      {"two partitions of one disk",
       R"([{"Path":"F:\\","Label":"KV270","FS":"FAT32","ID":"USBSTOR\\DISK&VEN_GENERIC:{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}:\\\\?\\Volume{1a2b3c4d-0000-0000-0000-100000000000}\\","Size":63860375552,"Free":63000000000,"Unit":32768,"External":true,"ReadOnly":false,"Disk":3},)"
       R"({"Path":"G:\\","Label":"","FS":"exFAT","ID":"USBSTOR\\DISK&VEN_GENERIC:{5f5e5d5c-0000-0000-0000-000000000002}:","Size":63860375552,"Free":63000000000,"Unit":32768,"External":true,"ReadOnly":false,"Disk":3}])",
       {first, second}},
      {"lower-case and mixed-case keys, unknown keys ignored",
       R"([{"path":"E:\\","LABEL":"KV270","fs":"FAT32","Id":"USBSTOR\\DISK&VEN_GENERIC:{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}:\\\\?\\Volume{1a2b3c4d-0000-0000-0000-100000000000}\\","size":63860375552,"free":63000000000,"unit":32768,"external":true,"readonly":false,"disk":1,"BusType":"USB","Extra":{"a":[1,2]},"Pathx":"Z:\\"}])",
       {lower}},
      {"nulls and missing keys are zero",
       R"([{"Path":"F:\\","Label":null,"FS":null,"ID":null,"Size":null,"Free":null,"Unit":null,"External":null,"ReadOnly":null,"Disk":null}])",
       {zeros}},
      {"a null does not undo an earlier duplicate", R"([{"Path":"F:\\","Disk":4,"disk":null,"path":null}])", {[] {
         WinVolume v;
         v.Path = "F:\\";
         v.Disk = 4;
         return v;
       }()}},
      {"extremes",
       R"([{"Path":"E:\\","Label":"KV270","FS":"FAT32","ID":"USBSTOR\\DISK&VEN_GENERIC:{0e1d2c3b-4a59-6877-8695-a4b3c2d1e0f9}:\\\\?\\Volume{1a2b3c4d-0000-0000-0000-100000000000}\\","Size":18446744073709551615,"Free":63000000000,"Unit":32768,"External":true,"ReadOnly":false,"Disk":-1}])",
       {big}},
  };
}

// Every case must decode without error and equal its wanted list exactly, including order. The
// case name tags any failure.
TEST(WinVolume, Decodes) {
  for (const auto& c : decodedCases()) {
    auto got = DecodeWinVolumes(c.json);
    ASSERT_OK(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// Output in UTF-8 is kept; anything else is the OEM code page's, as a
// whole (here a stand-in that marks what it was given).
TEST(WinVolume, OutputThatIsNotUtf8IsReadAsTheOemCodePage) {
  // Wraps whatever it is given in oem(...), so the expected text shows whether the conversion ran
  // and that it got the whole output.
  const auto from_oem = [](std::string_view bytes) { return "oem(" + std::string(bytes) + ")"; };
  const struct {
    const char* name;
    std::string output;
    std::string text;
  } cases[] = {
      {"ASCII", R"([{"Label":"KV270"}])", R"([{"Label":"KV270"}])"},
      {"UTF-8 letters", "[{\"Label\":\"\xe5\xbc\xa0\xe4\xb8\x89\"}]", "[{\"Label\":\"\xe5\xbc\xa0\xe4\xb8\x89\"}]"},
      {"empty", "", ""},
      {"a code page 437 byte", "[{\"Label\":\"K\x81\"}]", "oem([{\"Label\":\"K\x81\"}])"},
      {"a cut UTF-8 sequence", "[{\"Label\":\"\xe5\xbc\"}]", "oem([{\"Label\":\"\xe5\xbc\"}])"},
  };
  // Valid UTF-8, empty output included, comes back as it was. A single non-UTF-8 byte, or a
  // multi-byte sequence cut short, sends the entire output through from_oem, not just the bad
  // bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VolumeOutputText(c.output, from_oem), c.text);
  }
}

// Each input fails on its shape or types: not JSON, not an array, null or array elements, a string
// where a number or bool belongs, a negative Size, a fractional Unit, a Disk of 2^63 (one past the
// signed 64-bit maximum), or text after the array.
TEST(WinVolume, WrongShapesAreTheDecodersError) {
  const char* bad[] = {
      "",
      "Get-Partition : Access denied",
      "null",
      R"({"Path":"E:\\"})",
      "[null]",
      "[[]]",
      R"([{"Path":5}])",
      R"([{"Size":"1024"}])",
      R"([{"Size":-1}])",
      R"([{"Unit":4096.0}])",
      R"([{"External":"true"}])",
      R"([{"Disk":9223372036854775808}])",
      R"([{"Path":"E:\\"}] trailing)",
  };
  for (const char* json : bad) {
    auto got = DecodeWinVolumes(json);
    ASSERT_FALSE(got.has_value()) << json;
    // The error must carry no fault from findFault(), so a shape error is reported as a plain
    // decoding error.
    EXPECT_EQ(got.error().findFault(), nullptr) << json << " -> " << got.error().text();
  }
}

// Device is Path less its trailing backslash ("E:\" gives "E:"), Parent is the disk number as text
// (3 gives "3"), and the other fields are copied over.
TEST(WinVolume, TargetMapping) {
  WinVolume v = card();
  v.Disk = 3;
  v.ReadOnly = true;
  const Target t = ToTarget(v, 1234);
  EXPECT_EQ(t.ID, v.ID);
  EXPECT_EQ(t.Path, "E:\\");
  EXPECT_EQ(t.Label, "KV270");
  EXPECT_EQ(t.Device, "E:");
  EXPECT_EQ(t.Parent, "3");
  EXPECT_EQ(t.FS, "FAT32");
  EXPECT_EQ(t.Capacity, 63860375552u);
  EXPECT_EQ(t.Available, 1234u);  // the caller's free bytes, not the volume's Free
  EXPECT_EQ(t.Unit, 32768u);
  EXPECT_TRUE(t.External);
  EXPECT_TRUE(t.ReadOnly);

  // The literal holds E: followed by two backslashes; stripping one leaves "E:\" as the Device.
  v.Path = "E:\\\\";
  EXPECT_EQ(ToTarget(v, 0).Device, "E:\\");  // only one backslash goes
}

// The PowerShell executable path is built under the given system root. A trailing backslash on the
// root gives the same path, with no doubled separator.
TEST(WinVolume, PowerShellPathUnderSystemRoot) {
  EXPECT_EQ(PowerShellPath("C:\\Windows"), "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(PowerShellPath("C:\\Windows\\"), "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace
}  // namespace qm::platform
