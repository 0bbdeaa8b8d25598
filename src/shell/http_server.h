// A small HTTP/1.1 server on 127.0.0.1 for the page's host, the same code
// on every system. One intake thread accepts every connection and reads
// each request whole, head and body, with bounds of its own: the head
// within `maxHead` bytes and `headRead` of its first byte, head and body
// within `requestRead`; an idle kept-alive connection is closed after
// `keepAlive`. So clients that send a byte now and then cost a socket in
// the intake's wait, never a worker: the workers only run requests that are
// in whole and write their answers.
//
// Bodies are framed by Content-Length only (a Transfer-Encoding is 411). A
// request is first shown to the head check as soon as its head is in,
// before any byte of its body is read; a refusal there, or any answer the
// server gives itself on a bad request, ends the connection after the
// answer, so an unread body is never taken for a next request. HEAD gets a
// GET's answer without the body.
//
// The intake holds at most `connections` connections; a new one beyond
// them pushes out the one that has waited longest without a request in
// whole. Requests in whole wait for a worker in a bounded queue, and beyond
// that their connection is closed at once. Stop() ends the intake and every
// connection; Serve() returns once every worker has ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/http_request.h"

namespace qm::shell {

struct HttpLimits {
  std::size_t maxHead = 32 * 1024;
  std::size_t maxBody = 64 * 1024;
  std::chrono::milliseconds headRead{3'000};
  std::chrono::milliseconds requestRead{10'000};
  std::chrono::milliseconds keepAlive{5'000};
  std::chrono::milliseconds write{5'000};
  std::size_t workers = 16;
  std::size_t waiting = 64;  // requests in whole queued for a worker
  std::size_t connections = 512;
  std::size_t requestsPerConnection = 100;
};

struct HttpRequest {
  RequestHead head;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::vector<HeaderField> headers;  // Content-Length and Connection are the server's
  std::string body;
  // Run once the answer is written whole (the host ends after the answer to "close").
  std::function<void()> afterSent;

  void set(std::string name, std::string value) { headers.push_back({std::move(name), std::move(value)}); }
  bool has(std::string_view name) const;

  // A plain-text answer: `why` and a line break.
  static HttpResponse plain(int status, std::string_view why);
};

// The reason phrase of a status ("Not Found").
std::string_view StatusText(int status);

class HttpServer {
 public:
  // Sees each request's head before its body is read; an answer refuses it.
  using HeadCheck = std::function<std::optional<HttpResponse>(const RequestHead&)>;
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  // Told of each answer once it is written.
  using Answered = std::function<void(const RequestHead&, const HttpResponse&)>;

  struct Routes {
    HeadCheck check;
    Handler handle;
    Answered answered;
  };

  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free one) and returns the port.
  Result<int> Bind(int port);
  // Accepts and serves until Stop(); returns at once if it came first.
  Status Serve(Routes routes);
  // Ends serving: the listener closes and every connection ends after the
  // answer being written, if any. From any thread, any number of times.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm::shell
