#include "platform/system_bus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qm::platform {
namespace {

// Cancels a GCancellable once the context is done; the sync GDBus calls
// below take that cancellable, so a cancel from another thread reaches a
// call that is waiting for its reply.
class CancelWatch {
 public:
  explicit CancelWatch(const Context& ctx) : cancellable_(g_cancellable_new()) {
    auto [watch, stop] = Context::WithCancel(ctx);
    stop_ = std::move(stop);
    thread_ = std::thread([this, watch = std::move(watch)] {
      while (!watch.sleepFor(std::chrono::hours(1))) {
      }
      if (!stopping_.load()) g_cancellable_cancel(cancellable_);
    });
  }
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  ~CancelWatch() {
    stopping_.store(true);
    stop_();
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::atomic<bool> stopping_{false};
  std::function<void()> stop_;
  std::thread thread_;
};

// What is left before the deadline, in the milliseconds GDBus counts in.
int timeoutMs(const Context& ctx) {
  const auto deadline = ctx.deadline();
  if (!deadline) return G_MAXINT;  // GDBus: no timeout
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Context::Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 1, G_MAXINT));
}

BusFailure failureOf(const GError* e, BusFailure::Kind fallback) {
  BusFailure f;
  f.kind = fallback;
  f.message = e->message != nullptr ? e->message : "";
  if (g_dbus_error_is_remote_error(e)) {
    char* name = g_dbus_error_get_remote_error(e);
    f.kind = BusFailure::Kind::remote;
    f.name = name != nullptr ? name : "";
    g_free(name);
    GError* copy = g_error_copy(e);
    g_dbus_error_strip_remote_error(copy);
    f.message = copy->message;
    g_error_free(copy);
  } else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    f.kind = BusFailure::Kind::timed_out;
  } else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    f.kind = BusFailure::Kind::cancelled;
  } else if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED)) {
    f.kind = BusFailure::Kind::unreachable;
  }
  return f;
}

// A context that is already done fails the operation before it starts.
std::optional<BusFailure> alreadyDone(const Context& ctx) {
  auto err = ctx.err();
  if (!err) return std::nullopt;
  const bool deadline = err->text() == Error::deadlineExceeded().text();
  return BusFailure{deadline ? BusFailure::Kind::timed_out : BusFailure::Kind::cancelled, "", err->text()};
}

}  // namespace

BusResult<SystemBus> SystemBus::Open(const Context& ctx) {
  if (auto done = alreadyDone(ctx)) return std::unexpected(*done);
  CancelWatch cancel(ctx);
  GError* raw = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancel.get(), &raw);
  if (address == nullptr) {
    GErrorPtr e(raw);
    return std::unexpected(failureOf(e.get(), BusFailure::Kind::unreachable));
  }
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address, flags, nullptr, cancel.get(), &raw);
  g_free(address);
  if (conn == nullptr) {
    GErrorPtr e(raw);
    // Whatever stops the connection (no socket, refused, the handshake),
    // the bus is out of reach, unless the context ended it.
    auto f = failureOf(e.get(), BusFailure::Kind::unreachable);
    if (f.kind == BusFailure::Kind::remote) f.kind = BusFailure::Kind::unreachable;
    return std::unexpected(f);
  }
  return SystemBus(conn);
}

SystemBus::~SystemBus() {
  if (conn_ == nullptr) return;
  // Closing flushes nothing we still need; a failure to close leaves
  // nothing to do.
  g_dbus_connection_close_sync(conn_, nullptr, nullptr);
  g_object_unref(conn_);
}

BusResult<Variant> SystemBus::Call(const Context& ctx, const char* service, const char* path, const char* iface,
                                   const char* method, GVariant* args, const char* reply_type) const {
  // Taken now, so that it is freed on every way out.
  Variant owned_args(args != nullptr ? g_variant_ref_sink(args) : nullptr);
  if (auto done = alreadyDone(ctx)) return std::unexpected(*done);
  CancelWatch cancel(ctx);
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(conn_, service, path, iface, method, owned_args.get(), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, timeoutMs(ctx), cancel.get(), &raw);
  if (reply == nullptr) {
    GErrorPtr e(raw);
    return std::unexpected(failureOf(e.get(), BusFailure::Kind::other));
  }
  Variant result(reply);
  if (!g_variant_is_of_type(result.get(), G_VARIANT_TYPE(reply_type))) {
    return std::unexpected(
        BusFailure{BusFailure::Kind::bad_reply, "",
                   std::string("type ") + g_variant_get_type_string(result.get()) + ", expected " + reply_type});
  }
  return result;
}

}  // namespace qm::platform
