// A bare HTTP client over one loopback connection, for tests that must send
// exactly the bytes they mean and see every byte of every answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "result_assert.h"
#include "shell/socket.h"

namespace qm::shell::testing {

struct Answer {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;

  // The value of header `name`, or none.
  std::optional<std::string> header(std::string_view name) const {
    std::string_view rest(head);
    while (!rest.empty()) {
      const auto eol = rest.find("\r\n");
      const std::string_view line = rest.substr(0, eol);
      rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos && AsciiEqualFold(line.substr(0, colon), name)) {
        std::string_view v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        return std::string(v);
      }
    }
    return std::nullopt;
  }
};

// Waits that only bound a test that has gone wrong; nothing is timed.
inline constexpr std::chrono::seconds kPatience{20};

class Client {
 public:
  explicit Client(int port) {
    auto s = ConnectLoopback(port);
    EXPECT_OK(s);
    if (s) socket_ = std::move(*s);
  }

  void send(std::string_view bytes) {
    auto sent = socket_.sendAll(bytes, Socket::Clock::now() + kPatience);
    EXPECT_OK(sent);
  }

  // The next whole answer (its body by Content-Length, none for a HEAD or a
  // 204), or none when the connection ends first.
  std::optional<Answer> read(bool head_only = false) {
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return std::nullopt;
    }
    Answer a;
    a.head = buffer_.substr(0, end + 2);
    a.status = std::stoi(a.head.substr(9, 3));
    std::size_t length = 0;
    if (!head_only && a.status != 204 && a.status != 100) {
      if (auto cl = a.header("Content-Length")) length = std::stoul(*cl);
    }
    while (buffer_.size() < end + 4 + length) {
      if (!more()) return std::nullopt;
    }
    a.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    return a;
  }

  // True once the server has said something or ended the connection.
  bool answered() const {
    auto ready = socket_.waitReadable(std::chrono::milliseconds(0));
    return !ready || *ready;
  }

  // True when the server ends the connection with nothing more to say.
  bool closedByServer() {
    while (more()) {
    }
    return buffer_.empty() && ended_;
  }

  // Everything until the server ends the connection.
  std::string readToEnd() {
    while (more()) {
    }
    return std::exchange(buffer_, {});
  }

  void close() { socket_.reset(); }

 private:
  bool more() {
    if (ended_) return false;
    auto ready = socket_.waitReadable(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience));
    if (!ready || !*ready) {
      ADD_FAILURE() << "no answer and no end of the connection";
      ended_ = true;
      return false;
    }
    char chunk[4096];
    auto n = socket_.receive(chunk);
    // A reset counts as an end, as a client sees it.
    if (!n || *n == 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(chunk, *n);
    return true;
  }

  Socket socket_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace qm::shell::testing
