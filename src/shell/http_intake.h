// The HTTP server's inside (shell/http_server.h): what its intake thread
// and its workers share. The intake owns every connection while it waits
// for a request or reads one; a request read whole goes to a worker with
// its connection, and the worker hands the connection back after its
// answer, to wait for the next request or to be closed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "shell/http_server.h"
#include "shell/socket.h"

namespace qm::shell::http {

// A client's connection: its socket, the bytes read but not yet used, and
// how many requests it has made.
struct Conn {
  Socket socket;
  std::string buffer;
  std::size_t served = 0;
};

struct Job {
  Conn conn;
  HttpRequest request;
  bool keep = false;  // the connection may carry another request
};

struct Back {
  Conn conn;
  bool keep = false;
};

struct Shared {
  explicit Shared(HttpLimits l) : limits(l) {}

  HttpLimits limits;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable ready;  // a job, or stopping
  std::deque<Job> jobs;           // guarded by mu
  std::deque<Back> back;          // guarded by mu
  Socket wakeSend;                // set before serving; a byte wakes the intake

  // Wakes the intake from its wait.
  void wake() const;
};

// The bytes of an answer: status line, headers, Content-Length, the
// connection's fate, and the body unless the request was a HEAD.
std::string AnswerBytes(const RequestHead* head, const HttpResponse& res, bool keep,
                        std::chrono::milliseconds keepAlive);

// Accepts and reads requests until `s.stopping`; closes every connection
// it holds as it ends.
void RunIntake(Shared& s, const Listener& listener, Socket wakeRecv, const HttpServer::Routes& routes);

}  // namespace qm::shell::http
