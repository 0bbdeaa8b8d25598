#include "platform/udisks.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/system_bus.h"
#include "platform/udisks_objects.h"

namespace qm::platform {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kRoot = "/org/freedesktop/UDisks2";
// How often the mount is looked at again after the release.
constexpr auto kMountPoll = std::chrono::milliseconds(50);

Error cardChanged() { return Error::fault(FaultCode::target, "card changed before eject"); }

Error absent() {
  return Error::fault(FaultCode::manual_eject,
                      "UDisks2 is not available; eject the card in the file manager, then confirm safe removal in "
                      "the updater.");
}

Error notAuthorised() {
  return Error::fault(FaultCode::manual_eject,
                      "Not authorised to release the card; eject it in the file manager, then confirm safe removal "
                      "in the updater.");
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What a failed call means for the release. `call` names it in the error.
Error errorOf(const Context& ctx, const BusFailure& f, const std::string& call) {
  using Kind = BusFailure::Kind;
  switch (f.kind) {
    case Kind::unreachable: return absent();
    case Kind::timed_out:
    case Kind::cancelled:
      // GDBus rounds its timeout to milliseconds and may end a moment
      // before the context does.
      if (auto err = ctx.err()) return *err;
      return f.kind == Kind::timed_out ? Error::deadlineExceeded() : Error::canceled();
    case Kind::remote:
      if (f.name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
          f.name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
          f.name == "org.freedesktop.DBus.Error.Disconnected" ||
          startsWith(f.name, "org.freedesktop.DBus.Error.Spawn.")) {
        return absent();
      }
      if (startsWith(f.name, "org.freedesktop.UDisks2.Error.NotAuthorized") ||
          f.name == "org.freedesktop.DBus.Error.AccessDenied") {
        return notAuthorised();
      }
      return Error::plain("UDisks2 " + call + ": " + f.message);
    case Kind::bad_reply: return Error::plain("UDisks2 " + call + " reply: " + f.message);
    case Kind::other: break;
  }
  return Error::plain("UDisks2 " + call + ": " + f.message);
}

Result<UdisksObjects> managedObjects(const Context& ctx, const SystemBus& bus) {
  auto reply = bus.Call(ctx, kService, kRoot, "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
                        "(a{oa{sa{sv}}})");
  if (!reply) return fail(errorOf(ctx, reply.error(), "GetManagedObjects"));
  return ReadUdisksObjects(reply->get());
}

// card.ID is "<disk serial>:<partition UUID>:<file-system UUID>"; the disk
// serial may itself hold colons, the UUIDs do not.
struct CardUuids {
  std::string part;
  std::string fs;
};
std::optional<CardUuids> uuidsOf(const std::string& id) {
  const auto last = id.rfind(':');
  if (last == std::string::npos || last == 0) return std::nullopt;
  const auto middle = id.rfind(':', last - 1);
  if (middle == std::string::npos) return std::nullopt;
  return CardUuids{id.substr(middle + 1, last - middle - 1), id.substr(last + 1)};
}

bool sameCard(const UdisksVolume& v, const Target& card) {
  auto want = uuidsOf(card.ID);
  if (!want || want->fs.empty()) return false;
  return v.device == card.Device && v.uuid == want->fs && v.part.value_or("") == want->part;
}

bool othersMounted(const UdisksObjects& objects, const UdisksVolume& card) {
  return std::any_of(objects.volumes.begin(), objects.volumes.end(), [&](const UdisksVolume& v) {
    return v.drive == card.drive && v.object != card.object && !v.mounts.empty();
  });
}

GVariant* noOptions() { return g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)); }

}  // namespace

bool UdisksAnswers(const Context& ctx) {
  auto bus = SystemBus::Open(ctx);
  if (!bus) return false;
  return bus->Call(ctx, kService, kRoot, "org.freedesktop.DBus.Peer", "Ping", nullptr, "()").has_value();
}

Status UdisksRelease(const Context& ctx, const Target& card) {
  auto bus = SystemBus::Open(ctx);
  if (!bus) return fail(errorOf(ctx, bus.error(), "connection"));
  auto objects = QM_TRY(managedObjects(ctx, *bus));

  // Gone since it was listed, or another device now mounted there: leave it.
  const UdisksVolume* found = objects.MountedAt(card.Path);
  if (found == nullptr || !sameCard(*found, card)) return fail(cardChanged());
  const UdisksVolume volume = *found;

  auto unmounted = bus->Call(ctx, kService, volume.object.c_str(), "org.freedesktop.UDisks2.Filesystem", "Unmount",
                             noOptions(), "()");
  // Unmounted by someone else meanwhile: the drive can still be powered off.
  if (!unmounted && unmounted.error().name != "org.freedesktop.UDisks2.Error.NotMounted") {
    return fail(errorOf(ctx, unmounted.error(), "Filesystem.Unmount of " + volume.device));
  }

  // Powering off takes every volume of the drive with it: only when the
  // card's was its last mounted one.
  const UdisksDrive* drive = objects.Drive(volume.drive);
  if (drive != nullptr && drive->can_power_off && !othersMounted(objects, volume)) {
    auto off =
        bus->Call(ctx, kService, drive->object.c_str(), "org.freedesktop.UDisks2.Drive", "PowerOff", noOptions(), "()");
    // Once unmounted the card may be taken out: a power-off refused (the
    // other slot of a dual-slot reader in use, no right to power off) leaves
    // the drive powered, not the card at risk. Out of time is still an error.
    if (!off && ctx.err()) return fail(errorOf(ctx, off.error(), "Drive.PowerOff of " + volume.device));
  }

  // UDisks2 answers the unmount before it has seen the mount table change.
  while (true) {
    auto now = QM_TRY(managedObjects(ctx, *bus));
    const UdisksVolume* still = now.Volume(volume.object);
    if (still == nullptr || std::find(still->mounts.begin(), still->mounts.end(), card.Path) == still->mounts.end()) {
      return {};
    }
    if (auto err = ctx.sleepFor(kMountPoll)) return fail(*err);
  }
}

Status UdisksRepair(const Context& ctx, const Target& card) {
  auto bus = SystemBus::Open(ctx);
  if (!bus) return fail(errorOf(ctx, bus.error(), "connection"));
  auto objects = QM_TRY(managedObjects(ctx, *bus));
  auto it = std::find_if(objects.volumes.begin(), objects.volumes.end(),
                         [&](const UdisksVolume& v) { return sameCard(v, card); });
  if (it == objects.volumes.end()) return fail(cardChanged());
  const UdisksVolume volume = *it;
  const char* fs = "org.freedesktop.UDisks2.Filesystem";

  if (!volume.mounts.empty()) {
    auto unmounted = bus->Call(ctx, kService, volume.object.c_str(), fs, "Unmount", noOptions(), "()");
    if (!unmounted && unmounted.error().name != "org.freedesktop.UDisks2.Error.NotMounted") {
      return fail(errorOf(ctx, unmounted.error(), "Filesystem.Unmount of " + volume.device));
    }
  }
  auto repaired = bus->Call(ctx, kService, volume.object.c_str(), fs, "Repair", noOptions(), "(b)");
  Status outcome;
  if (!repaired) {
    outcome = fail(errorOf(ctx, repaired.error(), "Filesystem.Repair of " + volume.device));
  } else {
    gboolean ok = FALSE;
    g_variant_get(repaired->get(), "(b)", &ok);
    if (!ok) outcome = fail(Error::plain("UDisks2 Filesystem.Repair of " + volume.device + ": damage remains"));
  }
  // Mounted again whatever the repair said, so that the card is where the
  // owner left it; its path is the one UDisks2 chooses.
  auto mounted = bus->Call(ctx, kService, volume.object.c_str(), fs, "Mount", noOptions(), "(s)");
  if (!outcome) return outcome;
  if (!mounted) return fail(errorOf(ctx, mounted.error(), "Filesystem.Mount of " + volume.device));
  return {};
}

}  // namespace qm::platform
