// Cards on Linux are seen coming and going through UDisks2's signals on the
// system bus and through the kernel's mount table (a card that someone else
// mounts or unmounts, with or without UDisks2), on a thread with a main
// loop of its own.
#include <fcntl.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/glib_ptr.h"
#include "platform/volume_watch.h"

namespace qm::platform {
namespace {

constexpr const char* kUdisks = "org.freedesktop.UDisks2";
// Long enough for a local bus to answer; a bus that does not is not watched.
constexpr auto kStartLimit = std::chrono::seconds(3);

}  // namespace

struct VolumeWatch::Impl {
  std::once_flag started;
  std::atomic<std::uint64_t> changes{0};
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  void start() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    auto ready = std::make_shared<std::promise<void>>();
    auto subscribed = ready->get_future();
    thread = std::thread([this, ready] { run(*ready); });
    subscribed.wait_for(kStartLimit);
  }

  static void onSignal(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer self) {
    static_cast<Impl*>(self)->changes.fetch_add(1);
  }
  static gboolean onMounts(gint, GIOCondition, gpointer self) {
    static_cast<Impl*>(self)->changes.fetch_add(1);
    return G_SOURCE_CONTINUE;
  }

  GDBusConnection* connect() {
    GError* e = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
    if (address == nullptr) {
      GErrorPtr owned(e);
      return nullptr;
    }
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &e);
    g_free(address);
    GErrorPtr owned(e);
    return conn;
  }

  void run(std::promise<void>& ready) {
    g_main_context_push_thread_default(context);
    // The mount table: poll(2) reports a change as an exceptional condition.
    const int mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    guint mount_source =
        mounts >= 0 ? g_unix_fd_add(mounts, static_cast<GIOCondition>(G_IO_PRI | G_IO_ERR), onMounts, this) : 0;
    GDBusConnection* conn = connect();
    std::vector<guint> subscriptions;
    if (conn != nullptr) {
      // A drive or partition added or removed: the object manager's signals.
      subscriptions.push_back(g_dbus_connection_signal_subscribe(conn, kUdisks, "org.freedesktop.DBus.ObjectManager",
                                                                 nullptr, "/org/freedesktop/UDisks2", nullptr,
                                                                 G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr));
      // A file system mounted or unmounted: its properties change.
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          conn, kUdisks, "org.freedesktop.DBus.Properties", "PropertiesChanged", nullptr,
          "org.freedesktop.UDisks2.Filesystem", G_DBUS_SIGNAL_FLAGS_NONE, onSignal, this, nullptr));
      // The match rules reach the bus before this answer comes back, so a
      // signal sent after Changes() first returned is seen.
      GVariant* pong = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (pong != nullptr) g_variant_unref(pong);
    }
    ready.set_value();
    if (conn != nullptr || mount_source != 0) g_main_loop_run(loop);

    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(conn, id);
    if (conn != nullptr) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (mount_source != 0) g_source_remove(mount_source);
    if (mounts >= 0) ::close(mounts);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
  }

  ~Impl() {
    if (!thread.joinable()) return;
    // An idle source, not g_main_loop_quit: it also works when the loop has
    // not begun to run yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer l) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

VolumeWatch::VolumeWatch() : impl_(std::make_unique<Impl>()) {}
VolumeWatch::~VolumeWatch() = default;

std::uint64_t VolumeWatch::Changes() const {
  std::call_once(impl_->started, [this] { impl_->start(); });
  return impl_->changes.load();
}

}  // namespace qm::platform
