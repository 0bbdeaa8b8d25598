/*
 * Runs the HTTP server: Bind opens the loopback listener, then Serve makes a wake-up socket pair,
 * starts the workers and runs the intake on the calling thread until Stop. Workers take whole
 * requests from the shared jobs queue, answer them, and put each connection on the back queue for
 * the intake, writing a byte to wake it. Stop sets stopping under the shared mutex and wakes both
 * the intake and the workers.
 */
#include "shell/http_server.h"

#include <algorithm>
#include <thread>

#include "base/ascii.h"
#include "base/scope_exit.h"
#include "shell/http_intake.h"
#include "shell/socket.h"

namespace qm::shell {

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

// Any status without a listed phrase gets "Unknown".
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

// Adds the listener to the state that the intake and workers share, and inherits Shared's
// constructor.
struct HttpServer::State : http::Shared {
  using http::Shared::Shared;
  std::optional<Listener> listener;
};

namespace {

// Runs requests in whole, one at a time, until the server stops; each
// connection goes back to the intake after its answer.
void work(http::Shared& s, const HttpServer::Routes& routes) {
  for (;;) {
    http::Job job;
    {
      std::unique_lock lock(s.mu);
      s.ready.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
      // stopping is checked before the queue, so jobs still queued when Stop comes are not run;
      // Serve's ending clears them.
      if (s.stopping) return;
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
    }
    const HttpRequest& req = job.request;
    // Without a handler, every request gets a 404.
    HttpResponse res = routes.handle ? routes.handle(req) : HttpResponse::plain(404, "not found");
    // Once stopping, the answer itself tells the client the connection ends.
    const bool keep = job.keep && !s.stopping;
    const std::string out = http::AnswerBytes(&req.head, res, keep, s.limits.keepAlive);
    // If the write fails, the connection is not handed back, and neither answered nor afterSent
    // runs.
    if (!job.conn.socket.sendAll(out, Socket::Clock::now() + s.limits.write)) continue;
    if (routes.answered) routes.answered(req.head, res);
    if (res.afterSent) res.afterSent();
    ++job.conn.served;
    if (s.stopping) {
      // The intake has gone or goes now: the connection ends here.
      job.conn.socket.shutdownSend();
      continue;
    }
    {
      std::lock_guard lock(s.mu);
      // The keep flag goes with the connection, so the intake knows whether to wait for another
      // request or to close it.
      s.back.push_back({std::move(job.conn), keep});
    }
    s.wake();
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
  // Bind must succeed first.
  if (!s.listener) return fail(Error::plain("the HTTP server serves only once it is bound"));
  // Stop was called before Serve: nothing starts.
  if (s.stopping) return {};
  auto pair = LoopbackPair();
  if (!pair) return fail(Error::wrap("the HTTP server's wake-up: ", pair.error()));
  {
    std::lock_guard lock(s.mu);
    // Set under mu because Stop calls wake() under the same lock and must not see it half
    // assigned.
    s.wakeSend = std::move(pair->first);
  }
  std::vector<std::thread> workers;
  // Runs however Serve leaves: Stop ends the workers' waits, and they are joined before the queues
  // they use are cleared. The routes captured by reference outlive them.
  const ScopeExit ending([&] {
    Stop();
    for (auto& w : workers) w.join();
    s.listener.reset();
    std::lock_guard lock(s.mu);
    s.jobs.clear();
    s.back.clear();
  });
  for (std::size_t i = 0; i < s.limits.workers; ++i) workers.emplace_back([&s, &routes] { work(s, routes); });
  // The intake holds the receiving end of the pair whose sending end wake() writes to.
  http::RunIntake(s, *s.listener, std::move(pair->second), routes);
  return {};
}

void HttpServer::Stop() {
  {
    // Under the lock, so that a worker about to wait cannot miss it, and
    // the wake socket is not being set.
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    state_->wake();
  }
  // Notified after the lock is released; any worker checking its predicate has already seen
  // stopping under the lock.
  state_->ready.notify_all();
}

}  // namespace qm::shell
