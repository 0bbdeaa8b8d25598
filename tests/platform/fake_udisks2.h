// A stand-in UDisks2 on the bus that DBUS_SYSTEM_BUS_ADDRESS names. It owns
// org.freedesktop.UDisks2, lists its block devices and drives through
// GetManagedObjects, and answers Filesystem.Unmount and Drive.PowerOff as
// its scenario says, recording every call. It runs on a thread of its own.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::testing {

class FakeUdisks2 {
 public:
  struct Volume {
    std::string name;       // the object is /org/freedesktop/UDisks2/block_devices/<name>
    std::string device;     // such as /dev/sdb1
    std::string uuid;       // the file system's
    std::string part_uuid;  // empty: no partition (a file system on the whole disk)
    std::string drive;      // the drive's name, empty for none
    std::vector<std::string> mounts;
  };
  struct Drive {
    std::string name;  // the object is /org/freedesktop/UDisks2/drives/<name>
    bool can_power_off = true;
  };
  // An error reply, or success when `name` is empty.
  struct Answer {
    std::string name;
    std::string message;
  };
  struct Scenario {
    std::vector<Volume> volumes;
    std::vector<Drive> drives;
    Answer unmount, power_off, repair;
    bool repaired = true;        // Repair's answer when it does not fail
    bool unmount_hangs = false;  // never answers Unmount
    int mount_lingers = 0;       // listings that still show the mount after Unmount
    bool mount_stays = false;    // Unmount answers, the mount never goes
    // When set, the GetManagedObjects reply instead (a GVariant text).
    std::string objects_reply;
    // Called (on the fake's thread) when Unmount arrives.
    std::function<void()> on_unmount;
  };

  explicit FakeUdisks2(Scenario s);
  ~FakeUdisks2();
  FakeUdisks2(const FakeUdisks2&) = delete;
  FakeUdisks2& operator=(const FakeUdisks2&) = delete;

  // Empty once it owns its name on the bus; else why not.
  const std::string& error() const { return error_; }
  // "Unmount <volume>", "PowerOff <drive>", "Repair <volume>", "Mount <volume>", in order.
  std::vector<std::string> Calls() const;
  // How many times GetManagedObjects was asked.
  int Listings() const;
  // Sends a signal from the object at `path` (below /org/freedesktop/UDisks2)
  // whose body is the GVariant text `body`, as UDisks2 does when a drive
  // comes or goes or a file system is mounted; empty once it is sent.
  std::string Signal(const std::string& path, const char* iface, const char* member, const char* body);

 private:
  void run(std::promise<std::string>* ready);
  static void onCall(GDBusConnection*, const char* sender, const char* path, const char* iface, const char* method,
                     GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  void answer(const char* path, const char* method, GDBusMethodInvocation* inv);
  GVariant* objects();  // under mu_

  mutable std::mutex mu_;
  Scenario s_;
  std::vector<std::string> calls_;
  int listings_ = 0;
  std::vector<std::pair<std::string, int>> lingering_;  // volume name, listings left
  std::vector<GDBusMethodInvocation*> held_;            // unanswered calls

  std::string error_;
  GDBusConnection* conn_ = nullptr;  // while it runs
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace qm::testing
