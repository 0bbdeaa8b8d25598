// Winsock 2; winsock2.h must come before windows.h (base/win32.h).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "base/win32.h"
#include "shell/socket.h"

namespace qm::shell {
namespace {

// SOCKET is a pointer-sized unsigned integer, so it travels through SocketHandle unchanged.
SOCKET sock(SocketHandle h) { return static_cast<SOCKET>(h); }

constexpr std::chrono::milliseconds kConnectLimit{20'000};

Error wsaError(std::string_view op) { return win::SystemError(static_cast<DWORD>(::WSAGetLastError()), op); }

// Winsock is started once for the process and never stopped: sockets may
// still be closing on other threads as the process ends.
Status startWinsock() {
  // started keeps WSAStartup's result for the whole process: a failure is not retried, and every
  // later call reports the same code.
  static std::once_flag once;
  static int started = -1;
  std::call_once(once, [] {
    WSADATA data;
    started = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (started != 0) return fail(win::SystemError(static_cast<DWORD>(started), "WSAStartup"));
  return {};
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Every socket here is non-blocking, as on other systems: a blocking
// send() that the poll let through would wait until all of its bytes fit,
// and a client that stops reading would hold the worker past its deadline.
Status makeNonBlocking(const Socket& s) {
  u_long yes = 1;
  if (::ioctlsocket(sock(s.handle()), static_cast<long>(FIONBIO), &yes) != 0) return fail(wsaError("ioctlsocket"));
  return {};
}

// A socket that no started program inherits.
Result<Socket> newSocket() {
  QM_TRY(startWinsock());
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the browser the updater starts from inheriting the socket.
  Socket s(static_cast<SocketHandle>(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT)));
  if (!s) return fail(wsaError("WSASocketW"));
  // If this fails, the destructor of s closes the new socket.
  QM_TRY(makeNonBlocking(s));
  return s;
}

// One WSAPoll round of at most 60 s, with no deadline of its own: callers that may wait longer
// loop over it.
Result<bool> waitFor(SocketHandle h, short events, std::chrono::milliseconds wait) {
  WSAPOLLFD p{};
  p.fd = sock(h);
  p.events = events;
  const int n = ::WSAPoll(&p, 1, static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000)));
  if (n < 0) return fail(wsaError("WSAPoll"));
  return n > 0;
}

}  // namespace

void Socket::reset(SocketHandle handle) {
  if (handle_ != kNoSocket) ::closesocket(sock(handle_));
  handle_ = handle;
}

Result<bool> Socket::waitReadable(std::chrono::milliseconds wait) const {
  // The deadline is fixed once, so rounds cut by the 60 s clamp add up to `wait`: 90 s runs as 60
  // and 30.
  const auto until = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    auto ready = waitFor(handle_, POLLRDNORM, std::max(left, std::chrono::milliseconds(0)));
    // Returns on an error, on readiness, or once a round ran with no time left; a fraction of a
    // millisecond left is rounded up to a 1 ms round.
    if (!ready || *ready || left.count() <= 0) return ready;
  }
}

Result<std::size_t> Socket::receive(std::span<char> into) const {
  // recv takes an int length, so a larger buffer is read at most 1 GiB at a time; on these
  // non-blocking sockets no bytes is a WSAEWOULDBLOCK failure, which is why LoopbackPair waits for
  // readability first.
  const int n = ::recv(sock(handle_), into.data(), static_cast<int>(std::min<std::size_t>(into.size(), 1 << 30)), 0);
  if (n == SOCKET_ERROR) return fail(wsaError("recv"));
  return static_cast<std::size_t>(n);
}

Status Socket::sendAll(std::string_view bytes, Clock::time_point deadline) const {
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    auto ready = waitFor(handle_, POLLWRNORM, std::max(left, std::chrono::milliseconds(0)));
    if (!ready) return fail(ready.error());
    if (!*ready) {
      // A round cut by the clamp with time left waits again; only an expired deadline fails.
      if (left.count() > 0) continue;
      return fail(Error::plain("send: the peer took nothing in time"));
    }
    const int n =
        ::send(sock(handle_), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
    if (n == SOCKET_ERROR) {
      // The buffer filled between the poll and the send: wait again.
      if (::WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return fail(wsaError("send"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void Socket::shutdownSend() const { ::shutdown(sock(handle_), SD_SEND); }

Result<Listener> Listener::open(int port) {
  auto s = QM_TRY(newSocket());
  // No other program may bind the same port beside this one.
  const BOOL yes = TRUE;
  ::setsockopt(sock(s.handle()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  const sockaddr_in addr = loopback(port);
  if (::bind(sock(s.handle()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(wsaError("bind"));
  }
  if (::listen(sock(s.handle()), SOMAXCONN) != 0) return fail(wsaError("listen"));
  sockaddr_in bound{};
  int len = sizeof bound;
  if (::getsockname(sock(s.handle()), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    return fail(wsaError("getsockname"));
  }
  // Read back so that open(0) reports the port the system chose.
  return Listener(std::move(s), ntohs(bound.sin_port));
}

Result<Socket> Listener::accept(std::chrono::milliseconds wait) const {
  // On a listener, POLLRDNORM means a connection is waiting to be taken.
  auto ready = socket_.waitReadable(wait);
  if (!ready) return fail(ready.error());
  if (!*ready) return Socket();
  Socket conn(static_cast<SocketHandle>(::accept(sock(socket_.handle()), nullptr, nullptr)));
  if (!conn) {
    // A connection that went before it was taken: nothing came.
    const int code = ::WSAGetLastError();
    // WSAEWOULDBLOCK: the listener is non-blocking and the waiting connection was gone by the time
    // accept ran.
    if (code == WSAECONNRESET || code == WSAEWOULDBLOCK || code == WSAEINTR) return Socket();
    return fail(win::SystemError(static_cast<DWORD>(code), "accept"));
  }
  // Whether an accepted socket keeps the listener's flags is not promised.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(conn.handle()), HANDLE_FLAG_INHERIT, 0);
  // If this fails, the destructor of conn closes the accepted socket.
  QM_TRY(makeNonBlocking(conn));
  return conn;
}

Result<Socket> ConnectLoopback(int port) {
  auto s = QM_TRY(newSocket());
  const sockaddr_in addr = loopback(port);
  const std::string op = "connect 127.0.0.1:" + std::to_string(port);
  // A non-blocking connect seldom ends at once; WSAEWOULDBLOCK means it is under way.
  if (::connect(sock(s.handle()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return s;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return fail(wsaError(op));
  // A connection on the loopback address is made at once or refused.
  auto made = waitFor(s.handle(), POLLWRNORM, kConnectLimit);
  if (!made) return fail(made.error());
  int problem = 0;
  int length = sizeof problem;
  // No answer within kConnectLimit is reported as a timeout.
  if (!*made)
    problem = WSAETIMEDOUT;
  else if (::getsockopt(sock(s.handle()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&problem), &length) != 0) {
    return fail(wsaError(op));
  }
  // A refused connect arrives here as its SO_ERROR code.
  if (problem != 0) return fail(win::SystemError(static_cast<DWORD>(problem), op));
  return s;
}

Status WaitReadable(std::span<PollEntry> entries, std::chrono::milliseconds wait) {
  std::vector<WSAPOLLFD> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    fds[i].fd = sock(entries[i].handle);
    fds[i].events = POLLRDNORM;
  }
  // One round only: a wait over 60 s returns after 60 s with nothing marked, and the caller loops.
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()),
                          static_cast<INT>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000)));
  if (n < 0) return fail(wsaError("WSAPoll"));
  // Any revents marks the entry, a hang-up or error included.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].readable = n > 0 && fds[i].revents != 0;
  return {};
}

}  // namespace qm::shell
