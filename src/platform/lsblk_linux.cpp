/*
 * Turns lsblk's JSON into the list of card volumes: each top-level device goes through addDisk,
 * which keeps USB disks holding no system mount and reads the volume on the disk itself and on
 * each direct partition. Missing or null fields read as empty, false or zero, and flags and sizes
 * are accepted both typed and as strings. Any malformed field in any device fails the whole parse,
 * so no partial list is returned.
 */
#include "platform/lsblk.h"

#include <charconv>
#include <optional>

#include "base/ascii.h"
#include "base/json_fields.h"

namespace qm::platform {
namespace {

Error shape(const std::string& what) { return Error::plain("lsblk output: " + what); }

// Older lsblk releases print every value as a string ("1", "0", "512");
// both forms are read.
Result<std::string> textOf(const JsonNode& dev, std::string_view key) {
  // A missing or null field reads as empty; a number or boolean here is a shape error, not
  // converted.
  const JsonNode* n = json::Member(dev, key);
  if (n == nullptr || n->type == JsonNode::Type::null) return std::string();
  if (n->type == JsonNode::Type::string) return n->text;
  return fail(shape(std::string(key) + " is not a string"));
}

Result<bool> flagOf(const JsonNode& dev, std::string_view key) {
  const JsonNode* n = json::Member(dev, key);
  if (n == nullptr || n->type == JsonNode::Type::null) return false;
  if (n->type == JsonNode::Type::boolean) return n->boolean;
  // Only "0" and "1" are accepted as string flags; "true" or "yes" fail.
  if (n->type == JsonNode::Type::string && (n->text == "0" || n->text == "1")) return n->text == "1";
  return fail(shape(std::string(key) + " is not a boolean"));
}

Result<std::uint64_t> sizeOf(const JsonNode& dev) {
  const JsonNode* n = json::Member(dev, "size");
  if (n == nullptr || n->type == JsonNode::Type::null) return std::uint64_t{0};
  if (n->type == JsonNode::Type::unsigned_integer) return n->unsigned_integer;
  if (n->type == JsonNode::Type::string) {
    std::uint64_t v = 0;
    const char* end = n->text.data() + n->text.size();
    // from_chars must consume the whole text: "512" gives 512, while "", "12k" or "-1" fail.
    auto [p, ec] = std::from_chars(n->text.data(), end, v);
    if (ec == std::errc() && p == end && !n->text.empty()) return v;
  }
  return fail(shape("size is not a byte count"));
}

// Mount points: "mountpoints" (an array, util-linux 2.37 on) or the older
// single "mountpoint". Unmounted entries are null.
Result<std::vector<std::string>> mountsOf(const JsonNode& dev) {
  std::vector<std::string> out;
  // A present mountpoints array wins and the single mountpoint field is then not read; empty
  // strings and nulls in it are dropped, so [null] means unmounted.
  if (const JsonNode* many = json::Member(dev, "mountpoints"); many != nullptr && many->type != JsonNode::Type::null) {
    if (many->type != JsonNode::Type::array) return fail(shape("mountpoints is not an array"));
    for (const auto& m : many->items) {
      if (m.type == JsonNode::Type::string && !m.text.empty())
        out.push_back(m.text);
      else if (m.type != JsonNode::Type::null)
        return fail(shape("mount point is not a string"));
    }
    return out;
  }
  auto one = textOf(dev, "mountpoint");
  if (!one) return fail(one.error());
  if (!one->empty()) out.push_back(*one);
  return out;
}

Result<std::vector<const JsonNode*>> childrenOf(const JsonNode& dev) {
  std::vector<const JsonNode*> out;
  const JsonNode* kids = json::Member(dev, "children");
  if (kids == nullptr || kids->type == JsonNode::Type::null) return out;
  if (kids->type != JsonNode::Type::array) return fail(shape("children is not an array"));
  for (const auto& k : kids->items) {
    if (k.type != JsonNode::Type::object) return fail(shape("device is not an object"));
    out.push_back(&k);
  }
  return out;
}

bool isSystemMount(const std::string& m) {
  for (std::string_view root : {"/boot", "/usr"}) {
    // Matches the root itself or a path below it at a separator: "/usr" and "/boot/efi" count,
    // "/usrdata" does not.
    if (m == root || (m.size() > root.size() && m.compare(0, root.size(), root) == 0 && m[root.size()] == '/')) {
      return true;
    }
  }
  return m == "/";
}

// True when `dev` or anything beneath it (partitions, mappings, volumes
// that span disks) is mounted where the system lives.
Result<bool> holdsSystem(const JsonNode& dev) {
  auto mounts = QM_TRY(mountsOf(dev));
  for (const auto& m : mounts) {
    if (isSystemMount(m)) return true;
  }
  auto kids = QM_TRY(childrenOf(dev));
  for (const JsonNode* k : kids) {
    // Returns at the first descendant that holds the system or fails; only a clean subtree lets
    // the search go on.
    auto held = holdsSystem(*k);
    if (!held || *held) return held;
  }
  return false;
}

struct Disk {
  std::string path;
  std::string id;  // serial, else WWN
  bool read_only = false;
};

// The volume on `dev` (a partition, or the disk itself), if it is mounted.
Result<std::optional<Target>> volumeOf(const JsonNode& dev, const Disk& disk) {
  auto mounts = QM_TRY(mountsOf(dev));
  if (mounts.empty()) return std::optional<Target>();

  auto path = textOf(dev, "path");
  auto name = textOf(dev, "name");
  auto label = textOf(dev, "label");
  auto fstype = textOf(dev, "fstype");
  auto fsver = textOf(dev, "fsver");
  auto partuuid = textOf(dev, "partuuid");
  auto uuid = textOf(dev, "uuid");
  auto ro = flagOf(dev, "ro");
  auto size = sizeOf(dev);
  // All fields are read first, and the first failure in this order, then ro, then size, is
  // returned.
  for (const auto* r : {&path, &name, &label, &fstype, &fsver, &partuuid, &uuid}) {
    if (!*r) return fail(r->error());
  }
  if (!ro) return fail(ro.error());
  if (!size) return fail(size.error());

  Target t;
  // A volume mounted in several places is offered at the first mount point lsblk printed.
  t.Path = mounts.front();
  t.Label = *label;
  t.Device = !path->empty() ? *path : "/dev/" + *name;
  t.Parent = disk.path;
  // Only vfat reporting FAT32 is named "FAT32"; any other vfat version keeps "vfat".
  t.FS = (*fstype == "vfat" && *fsver == "FAT32") ? "FAT32" : *fstype;
  // Unknown parts stay empty between the colons: a file-system UUID of "1234-ABCD" alone gives
  // "::1234-ABCD".
  if (!disk.id.empty() || !partuuid->empty() || !uuid->empty()) t.ID = disk.id + ":" + *partuuid + ":" + *uuid;
  t.Capacity = *size;
  t.External = true;
  // A read-only disk makes every volume on it read-only, whatever the partition says.
  t.ReadOnly = disk.read_only || *ro;
  return std::optional<Target>(std::move(t));
}

Status addDisk(const JsonNode& dev, std::vector<Target>& out) {
  auto type = textOf(dev, "type");
  auto tran = textOf(dev, "tran");
  if (!type) return fail(type.error());
  if (!tran) return fail(tran.error());
  // The bus is compared case-insensitively, so "USB" passes; a device of any other type or bus
  // adds nothing.
  if (*type != "disk" || AsciiLowered(*tran) != "usb") return {};
  auto system = holdsSystem(dev);
  if (!system) return fail(system.error());
  // A system disk is skipped silently, not as an error, together with all its partitions.
  if (*system) return {};

  Disk disk;
  auto path = textOf(dev, "path");
  auto name = textOf(dev, "name");
  auto serial = textOf(dev, "serial");
  auto wwn = textOf(dev, "wwn");
  auto ro = flagOf(dev, "ro");
  for (const auto* r : {&path, &name, &serial, &wwn}) {
    if (!*r) return fail(r->error());
  }
  if (!ro) return fail(ro.error());
  disk.path = !path->empty() ? *path : "/dev/" + *name;
  disk.id = !serial->empty() ? *serial : *wwn;
  disk.read_only = *ro;

  // A card formatted without a partition table carries its file system on
  // the disk itself.
  auto whole = volumeOf(dev, disk);
  if (!whole) return fail(whole.error());
  // The whole-disk volume, when mounted, is listed before the partitions.
  if (*whole) out.push_back(std::move(**whole));

  auto kids = QM_TRY(childrenOf(dev));
  for (const JsonNode* k : kids) {
    auto ktype = QM_TRY(textOf(*k, "type"));
    // Only direct children of type "part" are read; mapped or nested devices beneath them are not
    // offered.
    if (ktype != "part") continue;
    auto v = volumeOf(*k, disk);
    if (!v) return fail(v.error());
    if (*v) out.push_back(std::move(**v));
  }
  return {};
}

}  // namespace

std::vector<std::string> LsblkArgs() {
  return {"--json", "--bytes", "--output",
          "NAME,PATH,TYPE,TRAN,RO,SERIAL,WWN,PARTUUID,UUID,FSTYPE,FSVER,LABEL,SIZE,MOUNTPOINTS"};
}

Result<std::vector<Target>> ParseLsblk(std::string_view json) {
  auto root = ParseJson(json);
  if (!root) return fail(Error::wrap("lsblk output: ", root.error()));
  if (root->type != JsonNode::Type::object) return fail(shape("not an object"));
  const JsonNode* devices = json::Member(*root, "blockdevices");
  if (devices == nullptr || devices->type != JsonNode::Type::array) return fail(shape("no blockdevices array"));
  std::vector<Target> out;
  for (const auto& dev : devices->items) {
    if (dev.type != JsonNode::Type::object) return fail(shape("device is not an object"));
    // A failing device ends the parse; volumes already collected are dropped.
    QM_TRY(addDisk(dev, out));
  }
  return out;
}

}  // namespace qm::platform
