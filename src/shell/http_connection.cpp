#include "shell/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm::shell {
namespace {

constexpr std::size_t kKeepAliveRequests = 100;
constexpr std::chrono::milliseconds kIdleSlice{100};
// Bytes of a refused request still read after the answer, so that closing
// the connection does not reset it before the client has read the answer.
constexpr std::size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{500};

// Set by a handler that answered before the body was read.
thread_local bool tDrop = false;

// Waits for `events` until `deadline`; false when it passed first.
bool WaitFor(int fd, short events, DeadlineStream::Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - DeadlineStream::Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

void Address(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

}  // namespace

void DeadlineStream::BeginRequest(Clock::time_point deadline) {
  deadline_ = deadline;
  inHead_ = true;
  headBytes_ = 0;
  blankMatch_ = 0;
}

bool DeadlineStream::WaitForRequest(std::chrono::milliseconds wait) {
  if (begin_ < end_) return true;
  return WaitFor(sock_, POLLIN, Clock::now() + wait);
}

bool DeadlineStream::is_readable() const {
  return begin_ < end_ || WaitFor(sock_, POLLIN, deadline_);
}

bool DeadlineStream::is_writable() const { return WaitFor(sock_, POLLOUT, Clock::now() + writeLimit_); }

bool DeadlineStream::fill() {
  if (!WaitFor(sock_, POLLIN, deadline_)) {
    overrun_ = true;
    return false;
  }
  for (;;) {
    const ssize_t n = ::recv(sock_, buf_, sizeof buf_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

// Counts the head's bytes up to the blank line that ends it.
bool DeadlineStream::countHead(const char* bytes, std::size_t n) {
  static constexpr char kEnd[] = "\r\n\r\n";
  for (std::size_t i = 0; i < n && inHead_; ++i) {
    if (++headBytes_ > maxHead_) {
      overrun_ = true;
      return false;
    }
    if (bytes[i] == kEnd[blankMatch_]) {
      if (++blankMatch_ == 4) inHead_ = false;
    } else {
      blankMatch_ = bytes[i] == '\r' ? 1 : 0;
    }
  }
  return true;
}

ssize_t DeadlineStream::read(char* ptr, size_t size) {
  if (begin_ == end_ && !fill()) return -1;
  const std::size_t n = std::min(size, end_ - begin_);
  if (!countHead(buf_ + begin_, n)) return -1;
  std::memcpy(ptr, buf_ + begin_, n);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  for (;;) {
    const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Address(addr, ip, port);
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Address(addr, ip, port);
}

void BoundedServer::DropConnection() { tDrop = true; }

// Waits for a next request for the keep-alive time, in short slices so that
// a stopping server does not wait for its idle connections.
bool BoundedServer::awaitRequest(DeadlineStream& stream) const {
  const auto until = DeadlineStream::Clock::now() + keepAlive_;
  while (is_running()) {
    if (stream.WaitForRequest(kIdleSlice)) return true;
    if (DeadlineStream::Clock::now() >= until) return false;
  }
  return false;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, maxHead_, std::chrono::seconds(write_timeout_sec_ > 0 ? write_timeout_sec_ : 1));
  bool ok = true;
  for (std::size_t left = kKeepAliveRequests; left > 0 && awaitRequest(stream); --left) {
    stream.BeginRequest(DeadlineStream::Clock::now() + readLimit_);
    tDrop = false;
    bool closed = false;
    ok = process_request(stream, left == 1, closed, nullptr);
    if (!ok || closed || tDrop || stream.Overrun()) break;
  }
  // Say that nothing more comes, then take what the client still sends for
  // a while, so it reads the answer before the connection goes.
  ::shutdown(sock, SHUT_WR);
  const auto until = DeadlineStream::Clock::now() + kDrainTime;
  char sink[4096];
  for (std::size_t drained = 0; drained < kDrainBytes && WaitFor(sock, POLLIN, until);) {
    const ssize_t n = ::recv(sock, sink, sizeof sink, 0);
    if (n <= 0) break;
    drained += static_cast<std::size_t>(n);
  }
  ::close(sock);
  return ok;
}

}  // namespace qm::shell
