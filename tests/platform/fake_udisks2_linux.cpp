/*
 * Serves a fake UDisks2 over GDBus from a thread with its own main context. The constructor starts
 * that thread and blocks on a promise until run has connected to the system bus, registered one
 * object per volume and drive plus the root, and asked for the service name. Incoming calls reach
 * answer, which holds mu_ while it records the call and changes the scenario's volumes and drives;
 * objects builds each listing from that state and ages mounts left to linger. The destructor
 * queues a quit on the fake's context and joins, after which run fails any held calls and tears
 * everything down.
 */
#include "platform/fake_udisks2.h"

#include <algorithm>
#include <future>

namespace qm::testing {
namespace {

// Every object path the fake registers or lists lies under this root.
constexpr const char* kRoot = "/org/freedesktop/UDisks2";
// The root is registered with the ObjectManager interface, each volume with Filesystem and each
// drive with Drive; only the methods listed here are declared to callers.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects"><arg type="a{oa{sa{sv}}}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.UDisks2.Filesystem">
    <method name="Unmount"><arg type="a{sv}" direction="in"/></method>
    <method name="Repair"><arg type="a{sv}" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Mount"><arg type="a{sv}" direction="in"/><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.UDisks2.Drive">
    <method name="PowerOff"><arg type="a{sv}" direction="in"/></method>
  </interface>
</node>)";

std::string volume_path(const std::string& name) { return std::string(kRoot) + "/block_devices/" + name; }
std::string drive_path(const std::string& name) { return std::string(kRoot) + "/drives/" + name; }
// For .../block_devices/sdb1 this gives sdb1, the name answer uses to find the volume or drive.
std::string last_part(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One interface's properties, a{sv}.
class Props {
 public:
  Props() { g_variant_builder_init(&b_, G_VARIANT_TYPE_VARDICT); }
  // The value is added to the builder as it is, and add returns the same Props so calls chain.
  Props& add(const char* name, GVariant* value) {
    g_variant_builder_add(&b_, "{sv}", name, value);
    return *this;
  }
  // Ends the builder, so each Props yields one a{sv}.
  GVariant* end() { return g_variant_builder_end(&b_); }

 private:
  GVariantBuilder b_;
};

// MountPoints in UDisks2 is an array of byte strings, so each path goes in as a NUL-terminated ay.
GVariant* mountPoints(const std::vector<std::string>& mounts) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("aay"));
  for (const auto& m : mounts) g_variant_builder_add_value(&b, g_variant_new_bytestring(m.c_str()));
  return g_variant_builder_end(&b);
}

// Adds one entry of the GetManagedObjects dictionary: the object path mapped to each interface
// name and its properties.
void addObject(GVariantBuilder* objects, const std::string& path,
               const std::vector<std::pair<const char*, GVariant*>>& ifaces) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sa{sv}}"));
  for (const auto& [name, props] : ifaces) g_variant_builder_add(&b, "{s@a{sv}}", name, props);
  g_variant_builder_add(objects, "{o@a{sa{sv}}}", path.c_str(), g_variant_builder_end(&b));
}

// Sends `body` as the reply whatever type the method declares, so that a
// reply of the wrong shape reaches the caller.
void replyRaw(GDBusMethodInvocation* inv, GVariant* body) {
  GDBusMessage* reply = g_dbus_message_new_method_reply(g_dbus_method_invocation_get_message(inv));
  g_dbus_message_set_body(reply, body);
  g_dbus_connection_send_message(g_dbus_method_invocation_get_connection(inv), reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                 nullptr, nullptr);
  g_object_unref(reply);
  // The return functions of an invocation take over its reference; sending a reply by hand does
  // not, so it is dropped here.
  g_object_unref(inv);
}

}  // namespace

FakeUdisks2::FakeUdisks2(Scenario s) : s_(std::move(s)) {
  std::promise<std::string> ready;
  auto started = ready.get_future();
  // Capturing ready by reference holds because the constructor waits on started below until run
  // has set the value.
  thread_ = std::thread([this, &ready] { run(&ready); });
  // Empty when the fake is serving; the failure's text otherwise.
  error_ = started.get();
}

FakeUdisks2::~FakeUdisks2() {
  // loop_ stays null when run failed, and that thread is then already on its way out without a
  // loop to stop.
  if (loop_ != nullptr) {
    // An idle source, not g_main_loop_quit: it also works when the loop
    // has not begun to run yet.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_, nullptr);
    // Attached to the fake's own context, so the quit runs on its thread.
    g_source_attach(quit, context_);
    g_source_unref(quit);
  }
  thread_.join();
}

std::vector<std::string> FakeUdisks2::Calls() const {
  // The lock is needed because answer changes calls_ on the fake's thread.
  std::lock_guard lock(mu_);
  return calls_;
}

int FakeUdisks2::Listings() const {
  std::lock_guard lock(mu_);
  return listings_;
}

std::string FakeUdisks2::Signal(const std::string& path, const char* iface, const char* member, const char* body) {
  GError* e = nullptr;
  // body is parsed as GVariant text, such as "('x', @a{sv} {})"; a parse error ends the send with
  // its message.
  GVariant* args = g_variant_parse(nullptr, body, nullptr, nullptr, &e);
  const std::string object = std::string(kRoot) + path;
  // Flushing before returning means the signal has left the connection when Signal reports
  // success.
  const bool sent = args != nullptr &&
                    g_dbus_connection_emit_signal(conn_, nullptr, object.c_str(), iface, member, args, &e) &&
                    g_dbus_connection_flush_sync(conn_, nullptr, &e);
  if (sent) return "";
  std::string why = e != nullptr ? e->message : "not sent";
  if (e != nullptr) g_error_free(e);
  return why;
}

void FakeUdisks2::run(std::promise<std::string>* ready) {
  GMainContext* context = g_main_context_new();
  // Pushed as the thread default, so the connection made below dispatches its calls through this
  // context and loop.
  g_main_context_push_thread_default(context);
  GError* e = nullptr;
  GDBusConnection* conn = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::vector<guint> registered;
  std::string failure;

  // The system bus address comes from DBUS_SYSTEM_BUS_ADDRESS when set; the connection is private
  // to the fake so it can be closed at teardown.
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
  if (address != nullptr) {
    conn = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    g_free(address);
  }
  // Each step runs only if the one before succeeded, so e holds the first error alone.
  if (conn != nullptr) node = g_dbus_node_info_new_for_xml(kIntrospection, &e);
  if (node != nullptr) {
    // this is passed as user data, which onCall casts back to reach answer.
    static const GDBusInterfaceVTable vtable = {&FakeUdisks2::onCall, nullptr, nullptr, {}};
    auto add = [&](const std::string& path, const char* iface) {
      GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, iface);
      const guint id = g_dbus_connection_register_object(conn, path.c_str(), info, &vtable, this, nullptr, &e);
      if (id == 0) return false;
      registered.push_back(id);
      return true;
    };
    // ok && add stops registering at the first failure, leaving its error in e.
    bool ok = add(kRoot, "org.freedesktop.DBus.ObjectManager");
    for (const auto& v : s_.volumes) ok = ok && add(volume_path(v.name), "org.freedesktop.UDisks2.Filesystem");
    for (const auto& d : s_.drives) ok = ok && add(drive_path(d.name), "org.freedesktop.UDisks2.Drive");
    if (ok) {
      GVariant* owned = g_dbus_connection_call_sync(
          conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.UDisks2", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &e);
      if (owned != nullptr) {
        guint32 result = 0;
        g_variant_get(owned, "(u)", &result);
        g_variant_unref(owned);
        // A RequestName reply of 1 means the fake became the primary owner; with do-not-queue any
        // other reply means the name is held elsewhere.
        if (result != 1) failure = "org.freedesktop.UDisks2 is owned already";
      }
    }
  }
  // An error from any step takes over as the failure reported to the constructor.
  if (e != nullptr) {
    failure = e->message;
    g_error_free(e);
  }

  if (failure.empty()) {
    // These are set before the promise, so the constructor and the destructor, which run after it,
    // see them.
    conn_ = conn;
    context_ = context;
    loop_ = g_main_loop_new(context, FALSE);
    ready->set_value("");
    // Blocks until the destructor's idle source quits the loop.
    g_main_loop_run(loop_);
  } else {
    ready->set_value(failure);
  }

  {
    std::lock_guard lock(mu_);
    // Unmount calls held by unmount_hangs get an error here, so callers are not left waiting once
    // the fake stops.
    for (GDBusMethodInvocation* inv : held_) {
      g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.UDisks2.Error.Failed", "stopped");
    }
    held_.clear();
  }
  // Objects are unregistered before the connection is closed and released.
  for (guint id : registered) g_dbus_connection_unregister_object(conn, id);
  if (node != nullptr) g_dbus_node_info_unref(node);
  if (conn != nullptr) {
    g_dbus_connection_close_sync(conn, nullptr, nullptr);
    g_object_unref(conn);
  }
  // Sources left by the connection are dispatched before the context goes.
  while (g_main_context_iteration(context, FALSE)) {
  }
  // loop_ is left non-null after its release; only the destructor, which joins right after its
  // check, reads it.
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

// A static trampoline, since GDBus calls a plain function; self is the this passed at
// registration.
void FakeUdisks2::onCall(GDBusConnection*, const char*, const char* path, const char*, const char* method, GVariant*,
                         GDBusMethodInvocation* inv, gpointer self) {
  static_cast<FakeUdisks2*>(self)->answer(path, method, inv);
}

void FakeUdisks2::answer(const char* path, const char* method, GDBusMethodInvocation* inv) {
  // The last path element names the volume or drive the call was made on.
  const std::string name = last_part(path);
  const std::string m = method;
  // mu_ is held for the whole answer, except while on_unmount runs.
  std::unique_lock lock(mu_);
  if (m == "GetManagedObjects") {
    ++listings_;
    // A listing counts even when the scenario's text fails to parse and the caller gets an error
    // instead.
    if (!s_.objects_reply.empty()) {
      GError* e = nullptr;
      GVariant* body = g_variant_parse(nullptr, s_.objects_reply.c_str(), nullptr, nullptr, &e);
      if (body == nullptr) {
        g_dbus_method_invocation_return_gerror(inv, e);
        g_error_free(e);
        return;
      }
      // Sent raw so that a reply not of type a{oa{sa{sv}}} still reaches the caller.
      replyRaw(inv, body);
      return;
    }
    g_dbus_method_invocation_return_value(inv, objects());
    return;
  }
  if (m == "Unmount") {
    calls_.push_back("Unmount " + name);
    if (s_.on_unmount) {
      // The hook is copied and the lock dropped so that it may call Calls, Listings or Signal,
      // which would otherwise wait on mu_.
      auto hook = s_.on_unmount;
      lock.unlock();
      hook();
      lock.lock();
    }
    if (s_.unmount_hangs) {
      // The invocation keeps its reference here until run answers it at shutdown.
      held_.push_back(inv);
      return;
    }
    if (!s_.unmount.name.empty()) {
      g_dbus_method_invocation_return_dbus_error(inv, s_.unmount.name.c_str(), s_.unmount.message.c_str());
      return;
    }
    for (auto& v : s_.volumes) {
      // With mount_stays nothing changes; with mount_lingers the mount is queued to go later, else
      // it goes at once.
      if (v.name != name || s_.mount_stays) continue;
      if (s_.mount_lingers > 0)
        lingering_.emplace_back(name, s_.mount_lingers);
      else
        v.mounts.clear();
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
    return;
  }
  if (m == "Repair") {
    calls_.push_back("Repair " + name);
    if (!s_.repair.name.empty()) {
      g_dbus_method_invocation_return_dbus_error(inv, s_.repair.name.c_str(), s_.repair.message.c_str());
      return;
    }
    // Repair succeeds with the scenario's repaired flag as its boolean reply.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(b)", s_.repaired));
    return;
  }
  if (m == "Mount") {
    calls_.push_back("Mount " + name);
    // Mount always reports /media/repaired and replaces the volume's mount points with that one
    // path.
    std::string where = "/media/repaired";
    for (auto& v : s_.volumes) {
      if (v.name == name) v.mounts = {where};
    }
    g_dbus_method_invocation_return_value(inv, g_variant_new("(s)", where.c_str()));
    return;
  }
  if (m == "PowerOff") {
    calls_.push_back("PowerOff " + name);
    if (!s_.power_off.name.empty()) {
      g_dbus_method_invocation_return_dbus_error(inv, s_.power_off.name.c_str(), s_.power_off.message.c_str());
      return;
    }
    // The drive and everything on it leave, as a powered-off USB disk does.
    std::erase_if(s_.volumes, [&](const Volume& v) { return v.drive == name; });
    std::erase_if(s_.drives, [&](const Drive& d) { return d.name == name; });
    g_dbus_method_invocation_return_value(inv, nullptr);
    return;
  }
  // Anything else gets an UnknownMethod error with the method's name as its message.
  g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// Called with mu_ held; it lists a Manager object, one object per volume and one per drive.
GVariant* FakeUdisks2::objects() {
  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("a{oa{sa{sv}}}"));
  addObject(&objects, std::string(kRoot) + "/Manager",
            {{"org.freedesktop.UDisks2.Manager", Props().add("Version", g_variant_new_string("2.9.4")).end()}});
  for (const auto& v : s_.volumes) {
    // A volume with no drive points at "/", the empty object path.
    const std::string drive = v.drive.empty() ? "/" : drive_path(v.drive);
    std::vector<std::pair<const char*, GVariant*>> ifaces = {
        {"org.freedesktop.UDisks2.Block", Props()
                                              .add("Device", g_variant_new_bytestring(v.device.c_str()))
                                              .add("IdUUID", g_variant_new_string(v.uuid.c_str()))
                                              .add("IdType", g_variant_new_string("vfat"))
                                              .add("Drive", g_variant_new_object_path(drive.c_str()))
                                              .add("HintSystem", g_variant_new_boolean(FALSE))
                                              .end()},
        {"org.freedesktop.UDisks2.Filesystem", Props().add("MountPoints", mountPoints(v.mounts)).end()},
    };
    // An empty part_uuid stands for a file system on the whole disk, so no Partition interface is
    // listed.
    if (!v.part_uuid.empty()) {
      ifaces.emplace_back("org.freedesktop.UDisks2.Partition",
                          Props().add("UUID", g_variant_new_string(v.part_uuid.c_str())).end());
    }
    addObject(&objects, volume_path(v.name), ifaces);
  }
  for (const auto& d : s_.drives) {
    addObject(&objects, drive_path(d.name),
              {{"org.freedesktop.UDisks2.Drive", Props()
                                                     .add("CanPowerOff", g_variant_new_boolean(d.can_power_off))
                                                     .add("ConnectionBus", g_variant_new_string("usb"))
                                                     .end()}});
  }
  // Mounts that were unmounted show for a few more listings.
  for (auto& [name, left] : lingering_) {
    // The volumes were already added above, so with mount_lingers 2 the first listing counts 2 to
    // 1 and shows the mount, the second counts to 0, still shows it and then clears it, and the
    // third no longer shows it.
    if (--left > 0) continue;
    for (auto& v : s_.volumes) {
      if (v.name == name) v.mounts.clear();
    }
  }
  // Entries that reached 0 have cleared their mounts and are dropped.
  std::erase_if(lingering_, [](const auto& l) { return l.second <= 0; });
  // Wrapped in a tuple because it is the method's whole out argument list.
  return g_variant_new("(@a{oa{sa{sv}}})", g_variant_builder_end(&objects));
}

}  // namespace qm::testing
