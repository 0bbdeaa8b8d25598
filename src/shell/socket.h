// TCP sockets on the loopback address, as the HTTP server needs them: a
// listener on 127.0.0.1 only, and connections read with a bound on every
// wait. Each socket is an owning object, closed on every way out, and none
// is inherited by a program the process starts (the updater starts the
// browser). Failures are values; a closed peer is not one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace qm::shell {

// The system's socket handle (a file descriptor, or a Winsock SOCKET),
// held in one type so that this header names no system header.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

class Socket {
 public:
  using Clock = std::chrono::steady_clock;

  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  explicit operator bool() const { return handle_ != kNoSocket; }
  SocketHandle handle() const { return handle_; }
  SocketHandle release() {
    const SocketHandle h = handle_;
    handle_ = kNoSocket;
    return h;
  }
  void reset(SocketHandle handle = kNoSocket);

  // True once bytes (or the peer's end) can be read, false when `wait`
  // passed first.
  Result<bool> waitReadable(std::chrono::milliseconds wait) const;
  // Reads what is there, at most `into.size()` bytes; 0 once the peer has
  // ended its side.
  Result<std::size_t> receive(std::span<char> into) const;
  // Writes all of `bytes`, failing when the peer takes none for too long
  // before `deadline`.
  Status sendAll(std::string_view bytes, Clock::time_point deadline) const;
  // Tells the peer that nothing more comes; reading goes on.
  void shutdownSend() const;

 private:
  SocketHandle handle_ = kNoSocket;
};

class Listener {
 public:
  // Listens on 127.0.0.1:`port`; port 0 takes a free one.
  static Result<Listener> open(int port);

  // The port listened on.
  int port() const { return port_; }
  SocketHandle handle() const { return socket_.handle(); }
  // The next connection if one comes within `wait`, else an empty Socket.
  Result<Socket> accept(std::chrono::milliseconds wait) const;

 private:
  Listener(Socket socket, int port) : socket_(std::move(socket)), port_(port) {}

  Socket socket_;
  int port_ = 0;
};

// A connection to 127.0.0.1:`port`, as a client makes it.
Result<Socket> ConnectLoopback(int port);

// Two connected sockets of this process, for one thread to wake another
// that waits on sockets.
Result<std::pair<Socket, Socket>> LoopbackPair();

// One socket to wait on; WaitReadable marks it when bytes (or its peer's
// end, or a connection to accept) are there.
struct PollEntry {
  SocketHandle handle = kNoSocket;
  bool readable = false;
};

// Waits at most `wait` until one of `entries` can be read, and marks each
// that can. A signal may end the wait early with none marked.
Status WaitReadable(std::span<PollEntry> entries, std::chrono::milliseconds wait);

}  // namespace qm::shell
