// The sockets on Linux: accept4, SOCK_CLOEXEC and MSG_NOSIGNAL are its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "shell/socket.h"

namespace qm::shell {
namespace {

// The handle holds a file descriptor, so narrowing it back to int loses nothing.
int fd(SocketHandle h) { return static_cast<int>(h); }

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Waits for `events` on `h` at most `wait`; a signal does not cut it short.
Result<bool> waitFor(SocketHandle h, short events, std::chrono::milliseconds wait, std::string_view op) {
  // The deadline is fixed once, so each retry after a signal or a clamped round waits only for
  // what is left.
  const auto until = Socket::Clock::now() + wait;
  for (;;) {
    // Rounded up, so 0.3 ms left becomes a 1 ms poll rather than an early timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Socket::Clock::now());
    pollfd p{fd(h), events, 0};
    // A negative remainder polls with 0 and returns at once; longer waits run in rounds, so 150 s
    // runs as 60, 60 and 30.
    const int n = ::poll(&p, 1, static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000)));
    // Any revents counts, including an error or hang-up that poll reports unasked; the following
    // recv or send then reports it.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return fail(Error::fromErrno(errno, op));
    // Only a round that began with no time left is a timeout; a round cut by the clamp loops.
    if (n == 0 && left.count() <= 0) return false;
  }
}

}  // namespace

void Socket::reset(SocketHandle handle) {
  if (handle_ != kNoSocket) ::close(fd(handle_));
  handle_ = handle;
}

Result<bool> Socket::waitReadable(std::chrono::milliseconds wait) const {
  return waitFor(handle_, POLLIN, wait, "poll");
}

// Nothing here sets O_NONBLOCK, so recv waits when no bytes are there; LoopbackPair calls it only
// after waitReadable said so.
Result<std::size_t> Socket::receive(std::span<char> into) const {
  for (;;) {
    const ssize_t n = ::recv(fd(handle_), into.data(), into.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(Error::fromErrno(errno, "recv"));
  }
}

// Each round waits for room with the time left, then sends with MSG_DONTWAIT, taking only what
// fits, so a peer that stops reading cannot hold the call past the deadline; a send that found no
// room goes back to waiting.
Status Socket::sendAll(std::string_view bytes, Clock::time_point deadline) const {
  while (!bytes.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    auto ready = waitFor(handle_, POLLOUT, std::max(left, std::chrono::milliseconds(0)), "poll");
    if (!ready) return fail(ready.error());
    if (!*ready) return fail(Error::plain("send: the peer took nothing in time"));
    // No SIGPIPE for a peer that has gone: the failure is a value.
    const ssize_t n = ::send(fd(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) return fail(Error::fromErrno(errno, "send"));
    // A short send keeps the rest: 100 000 bytes of which 65 536 fit leave 34 464 for the next
    // round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void Socket::shutdownSend() const { ::shutdown(fd(handle_), SHUT_WR); }

Result<Listener> Listener::open(int port) {
  // SOCK_CLOEXEC sets close-on-exec with the creation itself, so the browser the updater starts
  // inherits nothing.
  Socket sock(static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!sock) return fail(Error::fromErrno(errno, "socket"));
  // A fixed port can be taken again at once after a restart.
  const int yes = 1;
  ::setsockopt(fd(sock.handle()), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const sockaddr_in addr = loopback(port);
  if (::bind(fd(sock.handle()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(Error::fromErrno(errno, "bind"));
  }
  if (::listen(fd(sock.handle()), SOMAXCONN) != 0) return fail(Error::fromErrno(errno, "listen"));
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  if (::getsockname(fd(sock.handle()), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
    return fail(Error::fromErrno(errno, "getsockname"));
  }
  // The port is read back from the socket, so open(0) reports the port the system picked.
  return Listener(std::move(sock), ntohs(bound.sin_port));
}

Result<Socket> Listener::accept(std::chrono::milliseconds wait) const {
  auto ready = waitFor(socket_.handle(), POLLIN, wait, "poll");
  if (!ready) return fail(ready.error());
  if (!*ready) return Socket();
  // accept4 sets close-on-exec as it creates the descriptor, leaving no gap in which a started
  // program could inherit it.
  const int conn = ::accept4(fd(socket_.handle()), nullptr, nullptr, SOCK_CLOEXEC);
  if (conn >= 0) return Socket(static_cast<SocketHandle>(conn));
  // A connection that went before it was taken, or a signal: nothing came.
  if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO) return Socket();
  return fail(Error::fromErrno(errno, "accept"));
}

Result<Socket> ConnectLoopback(int port) {
  Socket sock(static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!sock) return fail(Error::fromErrno(errno, "socket"));
  const sockaddr_in addr = loopback(port);
  if (::connect(fd(sock.handle()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return fail(Error::fromErrno(errno, "connect 127.0.0.1:" + std::to_string(port)));
  }
  return sock;
}

Status WaitReadable(std::span<PollEntry> entries, std::chrono::milliseconds wait) {
  std::vector<pollfd> fds(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) fds[i] = {fd(entries[i].handle), POLLIN, 0};
  const int n = ::poll(fds.data(), fds.size(),
                       static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000)));
  // A signal ends this single poll with success and, as n is negative, no entry marked.
  if (n < 0 && errno != EINTR) return fail(Error::fromErrno(errno, "poll"));
  // Any revents marks the entry, a hang-up or error included, so the caller's read meets it.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].readable = n > 0 && fds[i].revents != 0;
  return {};
}

}  // namespace qm::shell
