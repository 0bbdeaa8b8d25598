/*
 * Prepares the PowerShell call that lists USB volumes and turns its captured output into Targets.
 * PowerShellPath and PowerShellArgs form the command line that runs kVolumeScript.
 * VolumeOutputText makes the printed bytes UTF-8, DecodeWinVolumes parses that text into WinVolume
 * records, and ToTarget maps one record plus a free-byte count to a Target.
 */
#include "platform/win_volume.h"

#include <array>

#include "base/json_fields.h"
#include "base/utf8.h"

namespace qm::platform {

// Any cmdlet error stops the whole script. Passing @($result) through -InputObject keeps the
// output a JSON array even for zero or one volume, which DecodeWinVolumes requires.
const char* const kVolumeScript =
    "$ErrorActionPreference='Stop'; [Console]::OutputEncoding=[System.Text.UTF8Encoding]::new($false); "
    "$result=@(); foreach($p in Get-Partition){ if(!$p.DriveLetter){continue}; "
    "$d=Get-Disk -Number $p.DiskNumber; if($d.IsBoot -or $d.IsSystem -or $d.BusType -ne 'USB'){continue}; "
    "$v=$p|Get-Volume; $result+=@{Path=([string]$p.DriveLetter+':\\');Label=$v.FileSystemLabel;"
    "FS=$v.FileSystem;ID=([string]$d.UniqueId+':'+[string]$p.Guid+':'+[string]$v.UniqueId);"
    "Size=[uint64]$v.Size;Free=[uint64]$v.SizeRemaining;Unit=[uint64]$v.AllocationUnitSize;"
    "External=$true;ReadOnly=[bool]$d.IsReadOnly;Disk=[int]$d.Number} }; "
    "ConvertTo-Json -InputObject @($result) -Compress";

std::string PowerShellPath(std::string_view system_root) {
  std::string root(system_root);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  return root + "\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
}

std::vector<std::string> PowerShellArgs() { return {"-NoProfile", "-NonInteractive", "-Command", kVolumeScript}; }

namespace {

Error typeError(const JsonNode& n, std::string_view field, std::string_view type) {
  return Error::plain("json: cannot decode " + std::string(JsonTypeName(n.type)) + " into volume field " +
                      std::string(field) + " of type " + std::string(type));
}

// The overload is picked by the field's C++ type; a value the reader rejects becomes an error
// naming its JSON type and the field.
Status set(std::string& out, const JsonNode& n, std::string_view field) {
  if (json::ReadText(n, out)) return {};
  return fail(typeError(n, field, "string"));
}

Status set(std::uint64_t& out, const JsonNode& n, std::string_view field) {
  if (json::ReadInt(n, out)) return {};
  return fail(typeError(n, field, "uint64"));
}

Status set(std::int64_t& out, const JsonNode& n, std::string_view field) {
  if (json::ReadInt(n, out)) return {};
  return fail(typeError(n, field, "int"));
}

Status set(bool& out, const JsonNode& n, std::string_view field) {
  if (json::ReadBool(n, out)) return {};
  return fail(typeError(n, field, "bool"));
}

// Applies one member; a later duplicate overwrites an earlier one.
Status apply(WinVolume& v, const JsonMember& m) {
  if (m.second.type == JsonNode::Type::null) return {};  // stays as it is
  // Indices must line up with the switch below; index 9, Disk, is reached through default.
  static constexpr std::array<std::string_view, 10> names = {"Path", "Label", "FS",       "ID",       "Size",
                                                             "Free", "Unit",  "External", "ReadOnly", "Disk"};
  // A negative result is an unknown key, which is ignored, not rejected.
  const int field = json::MatchField(names, m.first);
  if (field < 0) return {};
  // Errors use the table's spelling, so a key written "size" is reported as Size.
  const std::string_view name = names[static_cast<std::size_t>(field)];
  switch (field) {
    case 0: return set(v.Path, m.second, name);
    case 1: return set(v.Label, m.second, name);
    case 2: return set(v.FS, m.second, name);
    case 3: return set(v.ID, m.second, name);
    case 4: return set(v.Size, m.second, name);
    case 5: return set(v.Free, m.second, name);
    case 6: return set(v.Unit, m.second, name);
    case 7: return set(v.External, m.second, name);
    case 8: return set(v.ReadOnly, m.second, name);
    default: return set(v.Disk, m.second, name);
  }
  return {};
}

}  // namespace

std::string VolumeOutputText(std::string_view output, const std::function<std::string(std::string_view)>& from_oem) {
  // One invalid sequence anywhere sends the whole output through from_oem; empty output returns
  // empty without calling it.
  for (std::size_t i = 0; i < output.size();) {
    const std::size_t n = Utf8SequenceLength(output, i);
    if (n == 0) return from_oem(output);
    i += n;
  }
  return std::string(output);
}

Result<std::vector<WinVolume>> DecodeWinVolumes(std::string_view json) {
  auto root = QM_TRY(ParseJson(json));
  if (root.type != JsonNode::Type::array) {
    return fail(Error::plain("json: cannot decode " + std::string(JsonTypeName(root.type)) + " into a volume list"));
  }
  std::vector<WinVolume> out;
  out.reserve(root.items.size());
  for (const auto& item : root.items) {
    // One bad element or member fails the whole list; no partial list is returned.
    if (item.type != JsonNode::Type::object) {
      return fail(Error::plain("json: cannot decode " + std::string(JsonTypeName(item.type)) + " into a volume"));
    }
    // Each object starts from a fresh WinVolume, so missing keys stay zero, false or empty.
    WinVolume v;
    for (const auto& m : item.members) {
      QM_TRY(apply(v, m));
    }
    out.push_back(std::move(v));
  }
  return out;
}

Target ToTarget(const WinVolume& v, std::uint64_t available) {
  Target t;
  t.ID = v.ID;
  t.Path = v.Path;
  t.Label = v.Label;
  // Device is Path without its final backslash ("E:\" becomes "E:"); Parent is the disk number as
  // text (2 becomes "2").
  t.Device = v.Path;
  if (!t.Device.empty() && t.Device.back() == '\\') t.Device.pop_back();
  t.Parent = std::to_string(v.Disk);
  t.FS = v.FS;
  t.Capacity = v.Size;
  // The script's Free value is not used; Available comes from the caller.
  t.Available = available;
  t.Unit = v.Unit;
  t.External = v.External;
  t.ReadOnly = v.ReadOnly;
  return t;
}

}  // namespace qm::platform
