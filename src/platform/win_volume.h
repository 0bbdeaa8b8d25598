// The Windows volume enumeration: the PowerShell command line and script,
// and the decoding of what the script prints. Only running the script and
// the free-space query need Windows; everything here works on captured
// output on any system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/records.h"

namespace qm::platform {

// One object of the script's output.
struct WinVolume {
  std::string Path;  // "E:\"
  std::string Label;
  std::string FS;
  std::string ID;  // disk unique ID ":" partition GUID ":" volume unique ID
  std::uint64_t Size = 0;
  std::uint64_t Free = 0;
  std::uint64_t Unit = 0;
  bool External = false;
  bool ReadOnly = false;
  std::int64_t Disk = 0;
  bool operator==(const WinVolume&) const = default;
};

// Lists every lettered volume on a USB disk that is neither the boot nor
// the system disk, as one compressed JSON array.
extern const char* const kVolumeScript;

// %SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe
std::string PowerShellPath(std::string_view system_root);
// -NoProfile -NonInteractive -Command <script>
std::vector<std::string> PowerShellArgs();

// The script's output as UTF-8: unchanged when it is valid UTF-8 (the
// script asks the console for UTF-8), else the whole of it read by
// `from_oem` as the system's OEM code page, which Windows PowerShell may
// still write to a redirected pipe: a label in that code page keeps its
// letters instead of becoming U+FFFD.
std::string VolumeOutputText(std::string_view output, const std::function<std::string(std::string_view)>& from_oem);

// Decodes the script's output: a JSON array of objects whose keys match the
// fields ignoring case. Unknown keys are ignored; a null or missing key
// leaves the field at zero. Anything else (not an array, an element that is
// not an object, a value of the wrong type) is a plain decoder error.
Result<std::vector<WinVolume>> DecodeWinVolumes(std::string_view json);

// The Target for `v`, with the caller's free bytes from the system.
Target ToTarget(const WinVolume& v, std::uint64_t available);

}  // namespace qm::platform
