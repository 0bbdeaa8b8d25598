#include "base/ascii.h"
#include "platform/win_volume.h"

#include <limits>

#include "base/json_read.h"

namespace qm::platform {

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

bool same_ignoring_case(std::string_view a, std::string_view b) { return AsciiEqualFold(a, b); }

Error type_error(const JsonNode& n, std::string_view field, std::string_view type) {
  return Error::plain("json: cannot decode " + std::string(JsonTypeName(n.type)) + " into volume field " +
                      std::string(field) + " of type " + std::string(type));
}

Status set(std::string& out, const JsonNode& n, std::string_view field) {
  if (n.type != JsonNode::Type::string) return fail(type_error(n, field, "string"));
  out = n.text;
  return {};
}

Status set(std::uint64_t& out, const JsonNode& n, std::string_view field) {
  if (n.type == JsonNode::Type::unsigned_integer) {
    out = n.unsigned_integer;
    return {};
  }
  if (n.type == JsonNode::Type::integer && n.integer >= 0) {
    out = static_cast<std::uint64_t>(n.integer);
    return {};
  }
  return fail(type_error(n, field, "uint64"));
}

Status set(std::int64_t& out, const JsonNode& n, std::string_view field) {
  if (n.type == JsonNode::Type::integer) {
    out = n.integer;
    return {};
  }
  if (n.type == JsonNode::Type::unsigned_integer &&
      n.unsigned_integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(n.unsigned_integer);
    return {};
  }
  return fail(type_error(n, field, "int"));
}

Status set(bool& out, const JsonNode& n, std::string_view field) {
  if (n.type != JsonNode::Type::boolean) return fail(type_error(n, field, "bool"));
  out = n.boolean;
  return {};
}

// Applies one member; a later duplicate overwrites an earlier one.
Status apply(WinVolume& v, const JsonMember& m) {
  if (m.second.type == JsonNode::Type::null) return {};  // stays as it is
  const std::string_view k = m.first;
  if (same_ignoring_case(k, "Path")) return set(v.Path, m.second, "Path");
  if (same_ignoring_case(k, "Label")) return set(v.Label, m.second, "Label");
  if (same_ignoring_case(k, "FS")) return set(v.FS, m.second, "FS");
  if (same_ignoring_case(k, "ID")) return set(v.ID, m.second, "ID");
  if (same_ignoring_case(k, "Size")) return set(v.Size, m.second, "Size");
  if (same_ignoring_case(k, "Free")) return set(v.Free, m.second, "Free");
  if (same_ignoring_case(k, "Unit")) return set(v.Unit, m.second, "Unit");
  if (same_ignoring_case(k, "External")) return set(v.External, m.second, "External");
  if (same_ignoring_case(k, "ReadOnly")) return set(v.ReadOnly, m.second, "ReadOnly");
  if (same_ignoring_case(k, "Disk")) return set(v.Disk, m.second, "Disk");
  return {};
}

}  // namespace

Result<std::vector<WinVolume>> DecodeWinVolumes(std::string_view json) {
  auto root = ParseJson(json);
  if (!root) return fail(root.error());
  if (root->type != JsonNode::Type::array) {
    return fail(Error::plain("json: cannot decode " + std::string(JsonTypeName(root->type)) + " into a volume list"));
  }
  std::vector<WinVolume> out;
  out.reserve(root->items.size());
  for (const auto& item : root->items) {
    if (item.type != JsonNode::Type::object) {
      return fail(Error::plain("json: cannot decode " + std::string(JsonTypeName(item.type)) + " into a volume"));
    }
    WinVolume v;
    for (const auto& m : item.members) {
      if (auto s = apply(v, m); !s) return fail(s.error());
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
  t.Device = v.Path;
  if (!t.Device.empty() && t.Device.back() == '\\') t.Device.pop_back();
  t.Parent = std::to_string(v.Disk);
  t.FS = v.FS;
  t.Capacity = v.Size;
  t.Available = available;
  t.Unit = v.Unit;
  t.External = v.External;
  t.ReadOnly = v.ReadOnly;
  return t;
}

}  // namespace qm::platform
