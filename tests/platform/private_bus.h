// A dbus-daemon of the test's own, with its own configuration in a
// throwaway folder, that stands in for the system bus: while it lives,
// DBUS_SYSTEM_BUS_ADDRESS points at it. The daemon is ended by its id.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace qm::testing {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start; error() says why.
  const std::string& address() const { return address_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string error_;
  std::optional<std::string> previous_;  // DBUS_SYSTEM_BUS_ADDRESS before
};

// Points DBUS_SYSTEM_BUS_ADDRESS at a socket nobody listens on, for as long
// as it lives: no system bus at all.
class NoSystemBus {
 public:
  explicit NoSystemBus(const std::string& dir);
  ~NoSystemBus();
  NoSystemBus(const NoSystemBus&) = delete;
  NoSystemBus& operator=(const NoSystemBus&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace qm::testing
