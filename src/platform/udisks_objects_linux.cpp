/*
 * Turns a GetManagedObjects reply into UdisksObjects. ReadUdisksObjects checks the whole reply's
 * type, then walks each object's interface dictionaries: an object with both Block and Filesystem
 * becomes a volume, and one with Drive becomes a drive. Properties wraps one interface's a{sv}
 * dictionary and checks each property's type before reading it, so a reply of the wrong shape
 * becomes a plain error naming interface, property and object. The first such error ends the whole
 * read. The lookups scan linearly and return pointers into the vectors, valid only while that
 * UdisksObjects is alive and unchanged.
 */
#include "platform/udisks_objects.h"

#include "platform/system_bus.h"

namespace qm::platform {
namespace {

constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kPartition = "org.freedesktop.UDisks2.Partition";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";

using Owned = Variant;

// A byte string as UDisks2 sends paths: with one NUL at the end.
std::string bytestringOf(GVariant* v) {
  gsize n = 0;
  // Element size 1 reads the "ay" as raw bytes; a null pointer or an empty array gives an empty
  // string.
  const auto* p = static_cast<const char*>(g_variant_get_fixed_array(v, &n, 1));
  if (p == nullptr || n == 0) return {};
  std::string s(p, n);
  // Only one trailing NUL is dropped: the 10 bytes "/dev/sdb1\0" become the 9-character
  // "/dev/sdb1", and bytes without a final NUL are kept whole.
  if (s.back() == '\0') s.pop_back();
  return s;
}

Error shape(const std::string& what) { return Error::plain("UDisks2 GetManagedObjects reply: " + what); }

// One interface's properties (a{sv}) of one object.
class Properties {
 public:
  Properties(std::string object, std::string iface, GVariant* dict)
      : object_(std::move(object)), iface_(std::move(iface)), dict_(dict) {}

  // The property's value, which must be of `type`.
  Result<Owned> get(const char* name, const char* type) const {
    // With no expected type given, the value comes back unboxed from its variant and owned by `v`,
    // or null when the key is absent; the type check follows separately so the error can name the
    // actual type.
    Owned v(g_variant_lookup_value(dict_, name, nullptr));
    if (!v) return fail(shape(where(name) + " is missing"));
    if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE(type))) {
      return fail(shape(where(name) + " is " + g_variant_get_type_string(v.get()) + ", not " + type));
    }
    return v;
  }
  Result<std::string> text(const char* name) const {
    auto v = QM_TRY(get(name, "s"));
    return std::string(g_variant_get_string(v.get(), nullptr));
  }
  Result<std::string> objectPath(const char* name) const {
    auto v = QM_TRY(get(name, "o"));
    return std::string(g_variant_get_string(v.get(), nullptr));
  }
  // UDisks2 sends paths as NUL-terminated byte strings.
  Result<std::string> bytes(const char* name) const {
    auto v = QM_TRY(get(name, "ay"));
    return bytestringOf(v.get());
  }
  Result<std::vector<std::string>> byteStrings(const char* name) const {
    auto v = QM_TRY(get(name, "aay"));
    std::vector<std::string> out;
    const gsize n = g_variant_n_children(v.get());
    for (gsize i = 0; i < n; ++i) {
      Owned item(g_variant_get_child_value(v.get(), i));
      out.push_back(bytestringOf(item.get()));
    }
    return out;
  }
  Result<bool> flag(const char* name) const {
    auto v = QM_TRY(get(name, "b"));
    return g_variant_get_boolean(v.get()) != FALSE;
  }

 private:
  std::string where(const char* name) const { return iface_ + "." + name + " of " + object_; }
  std::string object_, iface_;
  GVariant* dict_;
};

Result<UdisksVolume> readVolume(const std::string& object, GVariant* block, GVariant* partition, GVariant* filesystem) {
  const Properties b(object, kBlock, block);
  UdisksVolume v;
  v.object = object;
  // All four are read before any is checked, so the error returned is the first failing one in the
  // order Device, IdUUID, Drive, MountPoints.
  auto device = b.bytes("Device");
  auto uuid = b.text("IdUUID");
  auto drive = b.objectPath("Drive");
  auto mounts = Properties(object, kFilesystem, filesystem).byteStrings("MountPoints");
  if (!device) return fail(device.error());
  if (!uuid) return fail(uuid.error());
  if (!drive) return fail(drive.error());
  if (!mounts) return fail(mounts.error());
  v.device = std::move(*device);
  v.uuid = std::move(*uuid);
  v.drive = std::move(*drive);
  v.mounts = std::move(*mounts);
  // Partition is optional; `part` stays empty for a file system on a whole disk, but a Partition
  // interface without a string UUID fails the volume.
  if (partition != nullptr) {
    auto part = QM_TRY(Properties(object, kPartition, partition).text("UUID"));
    v.part = std::move(part);
  }
  return v;
}

}  // namespace

const UdisksVolume* UdisksObjects::MountedAt(const std::string& path) const {
  for (const auto& v : volumes) {
    for (const auto& m : v.mounts) {
      // The first volume in reply order with that exact mount point wins.
      if (m == path) return &v;
    }
  }
  return nullptr;
}

const UdisksVolume* UdisksObjects::Volume(const std::string& object) const {
  for (const auto& v : volumes) {
    if (v.object == object) return &v;
  }
  return nullptr;
}

const UdisksDrive* UdisksObjects::Drive(const std::string& object) const {
  for (const auto& d : drives) {
    if (d.object == object) return &d;
  }
  return nullptr;
}

Result<UdisksObjects> ReadUdisksObjects(GVariant* reply) {
  // A null reply is reported as of type "none" rather than dereferenced.
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) {
    return fail(shape(std::string("type ") + (reply != nullptr ? g_variant_get_type_string(reply) : "none") +
                      ", expected (a{oa{sa{sv}}})"));
  }
  UdisksObjects out;
  Owned objects(g_variant_get_child_value(reply, 0));
  const gsize n = g_variant_n_children(objects.get());
  for (gsize i = 0; i < n; ++i) {
    Owned entry(g_variant_get_child_value(objects.get(), i));
    Owned path(g_variant_get_child_value(entry.get(), 0));
    Owned ifaces(g_variant_get_child_value(entry.get(), 1));
    const std::string object = g_variant_get_string(path.get(), nullptr);
    // Asking for G_VARIANT_TYPE_VARDICT makes an interface whose value is not a{sv} count as
    // absent rather than as an error.
    Owned block(g_variant_lookup_value(ifaces.get(), kBlock, G_VARIANT_TYPE_VARDICT));
    Owned partition(g_variant_lookup_value(ifaces.get(), kPartition, G_VARIANT_TYPE_VARDICT));
    Owned filesystem(g_variant_lookup_value(ifaces.get(), kFilesystem, G_VARIANT_TYPE_VARDICT));
    Owned drive(g_variant_lookup_value(ifaces.get(), kDrive, G_VARIANT_TYPE_VARDICT));
    // Block devices without a file system (whole disks, swap) are no cards.
    if (block && filesystem) {
      auto v = QM_TRY(readVolume(object, block.get(), partition.get(), filesystem.get()));
      out.volumes.push_back(std::move(v));
    }
    // Checked apart from the volume test, so one object could add both a volume and a drive.
    if (drive) {
      // A drive without a boolean CanPowerOff fails the whole reply, not just that drive.
      auto can = QM_TRY(Properties(object, kDrive, drive.get()).flag("CanPowerOff"));
      out.drives.push_back(UdisksDrive{object, can});
    }
  }
  return out;
}

}  // namespace qm::platform
