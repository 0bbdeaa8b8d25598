// One connection of the HTTP host, read with bounds of its own: the HTTP
// library bounds each wait for bytes, not a request as a whole, so a client
// that sends one byte now and then would hold a worker for ever.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace qm::shell {

// Reads a connection's requests one at a time: each request's head and body
// must arrive before its deadline and its head within `maxHead` bytes, else
// reading fails and the connection is dropped.
class DeadlineStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  DeadlineStream(socket_t sock, std::size_t maxHead, std::chrono::seconds writeLimit)
      : sock_(sock), maxHead_(maxHead), writeLimit_(writeLimit) {}

  // Starts the next request: a new deadline, and a head not yet read.
  void BeginRequest(Clock::time_point deadline);
  // True once bytes of a next request are there, waiting at most `wait`.
  bool WaitForRequest(std::chrono::milliseconds wait);
  // True once a request overran its deadline or its head limit: whatever
  // follows on the connection cannot be read as a request.
  bool Overrun() const { return overrun_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  bool fill();
  bool countHead(const char* bytes, std::size_t n);

  socket_t sock_;
  std::size_t maxHead_;
  std::chrono::seconds writeLimit_;
  Clock::time_point deadline_{};
  char buf_[4096];
  std::size_t begin_ = 0, end_ = 0;  // the buffered bytes not yet handed out
  bool overrun_ = false;
  bool inHead_ = true;
  std::size_t headBytes_ = 0;
  int blankMatch_ = 0;  // how much of "\r\n\r\n" the head has ended with
};

// The HTTP library's server with its connections read through
// DeadlineStream. A handler that answers without reading the body calls
// DropConnection, so the unread body is never taken for a next request.
class BoundedServer final : public httplib::Server {
 public:
  BoundedServer(std::size_t maxHead, std::chrono::seconds readLimit, std::chrono::seconds keepAlive)
      : maxHead_(maxHead), readLimit_(readLimit), keepAlive_(keepAlive) {}

  static void DropConnection();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool awaitRequest(DeadlineStream& stream) const;

  std::size_t maxHead_;
  std::chrono::seconds readLimit_;
  std::chrono::seconds keepAlive_;
};

}  // namespace qm::shell
