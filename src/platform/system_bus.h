// A private connection to the D-Bus system bus and method calls on it,
// bounded by a Context: each call may take what is left before the
// context's deadline, and cancelling the context cancels the call in flight.
//
// The connection is our own, not GIO's shared one, so that it follows
// $DBUS_SYSTEM_BUS_ADDRESS at every open and is closed when we are done.
// Linux only (GIO's GDBus).
#pragma once

#include <gio/gio.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "base/context.h"
#include "platform/glib_ptr.h"

namespace qm::platform {

using Variant = GVariantPtr;

// Why a bus operation failed, in the terms callers choose by.
struct BusFailure {
  enum class Kind {
    unreachable,  // no bus, or the connection broke
    remote,       // an error reply: `name` says which
    timed_out,
    cancelled,
    bad_reply,  // a reply of another type than asked
    other,
  };
  Kind kind = Kind::other;
  std::string name;     // the D-Bus error name of a remote error
  std::string message;  // without GDBus's "GDBus.Error:<name>: " prefix
};
template <class T>
using BusResult = std::expected<T, BusFailure>;

class SystemBus {
 public:
  static BusResult<SystemBus> Open(const Context& ctx);
  SystemBus(SystemBus&& other) noexcept : conn_(std::exchange(other.conn_, nullptr)) {}
  SystemBus& operator=(SystemBus&&) = delete;
  SystemBus(const SystemBus&) = delete;
  ~SystemBus();

  // Calls `method` and returns its reply, which must be of `reply_type`
  // (a tuple type such as "()"). `args` is null or a tuple, floating or not;
  // the call always takes it.
  BusResult<Variant> Call(const Context& ctx, const char* service, const char* path, const char* iface,
                          const char* method, GVariant* args, const char* reply_type) const;

 private:
  explicit SystemBus(GDBusConnection* c) : conn_(c) {}
  GDBusConnection* conn_ = nullptr;
};

}  // namespace qm::platform
