#include "shell/http_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "base/scope_exit.h"
#include "shell/socket.h"

namespace qm::shell {
namespace {

using Clock = Socket::Clock;
using std::chrono::milliseconds;

// How long a wait goes before it looks whether the server is stopping.
constexpr milliseconds kSlice{50};
// What a client still sends after the last answer is read and dropped, so
// that closing the connection does not reset it before the client has read
// that answer: a refused body of megabytes is still on its way. The reading
// stops at the client's end, after kDrainPause without a byte, after
// kDrainTime in all, or after kDrainBytes.
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
constexpr milliseconds kDrainPause{500};
constexpr milliseconds kDrainTime{5000};

}  // namespace

bool HttpResponse::has(std::string_view name) const {
  return std::ranges::any_of(headers, [&](const HeaderField& h) { return AsciiEqualFold(h.name, name); });
}

HttpResponse HttpResponse::plain(int status, std::string_view why) {
  HttpResponse res;
  res.status = status;
  res.set("Content-Type", "text/plain; charset=utf-8");
  res.body = std::string(why) + "\n";
  return res;
}

std::string_view StatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

struct HttpServer::State {
  explicit State(HttpLimits l) : limits(l) {}

  HttpLimits limits;
  std::optional<Listener> listener;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable ready;
  std::deque<Socket> waiting;  // guarded by mu
};

namespace {

// One client's connection: its socket and the bytes read but not yet used.
class Connection {
 public:
  enum class Read { ok, closed, timedOut, stopped };

  Connection(Socket socket, const HttpLimits& limits, const std::atomic<bool>& stopping,
             const HttpServer::Routes& routes)
      : socket_(std::move(socket)), limits_(limits), stopping_(stopping), routes_(routes) {}

  void serve();

 private:
  Read waitForRequest();
  Read fill(Clock::time_point deadline);
  // Answers and says whether the connection may go on.
  bool answer(const RequestHead* head, HttpResponse res, bool keep);
  bool answerBadRead(Read why);
  void close();

  Socket socket_;
  const HttpLimits& limits_;
  const std::atomic<bool>& stopping_;
  const HttpServer::Routes& routes_;
  std::string buffer_;
};

// Waits for the first byte of a next request for the keep-alive time.
Connection::Read Connection::waitForRequest() {
  if (!buffer_.empty()) return Read::ok;
  const auto until = Clock::now() + limits_.keepAlive;
  while (!stopping_) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    if (left.count() <= 0) return Read::timedOut;
    auto ready = socket_.waitReadable(std::min(left, kSlice));
    if (!ready) return Read::closed;
    if (*ready) return fill(until);
  }
  return Read::stopped;
}

// Reads more bytes of the current request before `deadline`.
Connection::Read Connection::fill(Clock::time_point deadline) {
  while (!stopping_) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Read::timedOut;
    auto ready = socket_.waitReadable(std::min(left, kSlice));
    if (!ready) return Read::closed;
    if (!*ready) continue;
    char chunk[16 * 1024];
    auto n = socket_.receive(chunk);
    if (!n || *n == 0) return Read::closed;
    buffer_.append(chunk, *n);
    return Read::ok;
  }
  return Read::stopped;
}

bool Connection::answer(const RequestHead* head, HttpResponse res, bool keep) {
  keep = keep && !stopping_;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(StatusText(res.status)) + "\r\n";
  for (const auto& h : res.headers) out += h.name + ": " + h.value + "\r\n";
  if (res.status != 204 && res.status != 304) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  if (keep) {
    // An HTTP/1.0 client closes unless told otherwise.
    if (head && head->minorVersion == 0) out += "Connection: keep-alive\r\n";
    out += "Keep-Alive: timeout=" + std::to_string(std::chrono::ceil<std::chrono::seconds>(limits_.keepAlive).count()) +
           "\r\n";
  } else {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  if (!head || head->method != "HEAD") out += res.body;
  if (!socket_.sendAll(out, Clock::now() + limits_.write)) return false;
  if (head && routes_.answered) routes_.answered(*head, res);
  return keep;
}

// A request not read whole: one that timed out hears so; the others end.
bool Connection::answerBadRead(Read why) {
  if (why == Read::timedOut) answer(nullptr, HttpResponse::plain(408, "request not received in time"), false);
  return false;
}

// Says that nothing more comes, then takes what the client still sends for a
// while, so it reads the last answer before the connection goes.
void Connection::close() {
  socket_.shutdownSend();
  // A stopping server takes only what has already come.
  const auto until = Clock::now() + (stopping_ ? milliseconds(0) : kDrainTime);
  char sink[16 * 1024];
  for (std::size_t drained = 0; drained < kDrainBytes;) {
    const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
    auto ready = socket_.waitReadable(std::clamp(left, milliseconds(0), kDrainPause));
    if (!ready || !*ready) break;
    auto n = socket_.receive(sink);
    if (!n || *n == 0) break;
    drained += *n;
  }
}

void Connection::serve() {
  const ScopeExit closing([this] { close(); });
  for (std::size_t served = 0; served < limits_.requestsPerConnection; ++served) {
    if (waitForRequest() != Read::ok) return;
    const auto deadline = Clock::now() + limits_.requestRead;

    std::size_t headLength = 0;
    for (;;) {
      auto end = FindHeadEnd(buffer_);
      if (!end) return (void)answer(nullptr, HttpResponse::plain(end.error().status, end.error().why), false);
      if (*end && **end <= limits_.maxHead) {
        headLength = **end;
        break;
      }
      if (*end || buffer_.size() > limits_.maxHead) {
        return (void)answer(nullptr, HttpResponse::plain(400, "request head too large"), false);
      }
      if (const Read r = fill(deadline); r != Read::ok) return (void)answerBadRead(r);
    }

    auto head = ParseRequestHead(std::string_view(buffer_).substr(0, headLength));
    if (!head) return (void)answer(nullptr, HttpResponse::plain(head.error().status, head.error().why), false);
    const bool keep = head->keepAlive() && served + 1 < limits_.requestsPerConnection;
    if (routes_.check) {
      if (auto refusal = routes_.check(*head)) return (void)answer(&*head, std::move(*refusal), false);
    }
    // Bodies are framed by their length alone.
    if (head->count("Transfer-Encoding") > 0) {
      return (void)answer(&*head, HttpResponse::plain(411, "Transfer-Encoding is not accepted"), false);
    }
    const std::uint64_t length = head->contentLength.value_or(0);
    if (length > limits_.maxBody) return (void)answer(&*head, HttpResponse::plain(413, "body too large"), false);
    const std::size_t total = headLength + static_cast<std::size_t>(length);
    if (length > 0 && buffer_.size() < total && AsciiEqualFold(head->value("Expect").value_or(""), "100-continue")) {
      if (!socket_.sendAll("HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + limits_.write)) return;
    }
    while (buffer_.size() < total) {
      if (const Read r = fill(deadline); r != Read::ok) return (void)answerBadRead(r);
    }

    HttpRequest request{std::move(*head), buffer_.substr(headLength, total - headLength)};
    buffer_.erase(0, total);
    HttpResponse res = routes_.handle ? routes_.handle(request) : HttpResponse::plain(404, "not found");
    if (!answer(&request.head, std::move(res), keep)) return;
  }
}

}  // namespace

HttpServer::HttpServer(HttpLimits limits) : state_(std::make_unique<State>(limits)) {}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::Bind(int port) {
  auto listener = Listener::open(port);
  if (!listener)
    return fail(Error::wrap("cannot listen on 127.0.0.1:" + std::to_string(port) + ": ", listener.error()));
  state_->listener.emplace(std::move(*listener));
  return state_->listener->port();
}

Status HttpServer::Serve(Routes routes) {
  State& s = *state_;
  if (!s.listener) return fail(Error::plain("the HTTP server serves only once it is bound"));
  std::vector<std::thread> workers;
  const ScopeExit ending([&] {
    Stop();
    for (auto& w : workers) w.join();
    s.listener.reset();
    std::lock_guard lock(s.mu);
    s.waiting.clear();
  });
  for (std::size_t i = 0; i < s.limits.workers; ++i) {
    workers.emplace_back([&s, &routes] {
      for (;;) {
        Socket socket;
        {
          std::unique_lock lock(s.mu);
          s.ready.wait(lock, [&] { return s.stopping || !s.waiting.empty(); });
          if (s.stopping) return;
          socket = std::move(s.waiting.front());
          s.waiting.pop_front();
        }
        Connection(std::move(socket), s.limits, s.stopping, routes).serve();
      }
    });
  }
  while (!s.stopping) {
    auto conn = s.listener->accept(kSlice);
    if (!conn) {
      // Out of descriptors, say: wait for connections to end, then go on.
      std::this_thread::sleep_for(kSlice);
      continue;
    }
    if (!*conn) continue;
    std::lock_guard lock(s.mu);
    // Beyond the queue a connection is closed at once rather than waiting.
    if (s.waiting.size() >= s.limits.waiting) continue;
    s.waiting.push_back(std::move(*conn));
    s.ready.notify_one();
  }
  return {};
}

void HttpServer::Stop() {
  {
    // Under the lock, so that a worker about to wait cannot miss it.
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
  }
  state_->ready.notify_all();
}

}  // namespace qm::shell
