#include "shell/http_intake.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "base/ascii.h"

namespace qm::shell::http {
namespace {

using Clock = Socket::Clock;
using std::chrono::milliseconds;

// The longest wait before the intake looks whether the server is stopping.
constexpr milliseconds kSlice{50};
// The intake writes only short answers of its own (a refusal, 100
// Continue), on connections whose earlier answers, if any, were taken; a
// peer that takes none of them is dropped rather than waited for.
constexpr milliseconds kIntakeWrite{250};
// What a client still sends after the last answer is read and dropped, so
// that closing the connection does not reset it before the client has read
// that answer: a refused body of megabytes is still on its way. The reading
// stops at the client's end, after kDrainPause without a byte, after
// kDrainTime in all, or after kDrainBytes.
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;
constexpr milliseconds kDrainPause{500};
constexpr milliseconds kDrainTime{5000};
// Connections taken from the listener in one round.
constexpr int kAcceptsPerRound = 64;

class Intake {
 public:
  Intake(Shared& s, const Listener& listener, Socket wake, const HttpServer::Routes& routes)
      : s_(s), limits_(s.limits), listener_(listener), wake_(std::move(wake)), routes_(routes) {}

  void run();

 private:
  enum class Phase { idle, head, body, draining };
  struct Slot {
    Conn conn;
    Phase phase = Phase::idle;
    Clock::time_point since;     // when it came, or began its request
    Clock::time_point deadline;  // when this phase ends
    Clock::time_point requestEnd;
    std::optional<RequestHead> head;
    std::size_t headLength = 0;
    std::size_t total = 0;  // head and body
    bool keep = false;
    std::size_t drained = 0;
    Clock::time_point drainEnd;
    bool gone = false;  // closed, or handed to a worker
  };

  void takeBack(Clock::time_point now);
  void admit(Socket socket, Clock::time_point now);
  void wait(Clock::time_point now);
  void readFrom(Slot& slot, Clock::time_point now);
  void advance(Slot& slot, Clock::time_point now);
  void expire(Slot& slot, Clock::time_point now);
  void beginRequest(Slot& slot, Clock::time_point now);
  void refuse(Slot& slot, const RequestHead* head, HttpResponse res, Clock::time_point now);
  void drain(Slot& slot, Clock::time_point now);
  void handOver(Slot& slot);

  Shared& s_;
  const HttpLimits& limits_;
  const Listener& listener_;
  Socket wake_;
  const HttpServer::Routes& routes_;
  std::vector<Slot> slots_;
};

void Intake::run() {
  while (!s_.stopping) {
    const auto now = Clock::now();
    takeBack(now);
    wait(now);
    std::erase_if(slots_, [](const Slot& slot) { return slot.gone; });
  }
  // A stopping server ends every connection it holds: dropping closes them.
  slots_.clear();
}

// Connections that a worker has answered on: kept for the next request,
// or closed.
void Intake::takeBack(Clock::time_point now) {
  std::deque<Back> back;
  {
    std::lock_guard lock(s_.mu);
    back.swap(s_.back);
  }
  for (auto& b : back) {
    Slot slot{.conn = std::move(b.conn), .since = now, .deadline = now + limits_.keepAlive};
    if (!b.keep) {
      drain(slot, now);
    } else if (!slot.conn.buffer.empty()) {
      // The next request came with the last one.
      beginRequest(slot, now);
      advance(slot, now);
    }
    if (!slot.gone) slots_.push_back(std::move(slot));
  }
}

void Intake::admit(Socket socket, Clock::time_point now) {
  const auto held = std::ranges::count_if(slots_, [](const Slot& slot) { return !slot.gone; });
  if (static_cast<std::size_t>(held) >= limits_.connections) {
    // Full: the connection that has waited longest for a request of its own
    // makes room, draining ones first.
    auto rank = [](const Slot& slot) { return slot.phase == Phase::draining ? 0 : 1; };
    Slot* oldest = nullptr;
    for (auto& slot : slots_) {
      if (slot.gone || slot.phase == Phase::body) continue;
      if (!oldest || rank(slot) < rank(*oldest) || (rank(slot) == rank(*oldest) && slot.since < oldest->since)) {
        oldest = &slot;
      }
    }
    if (!oldest) return;  // the new one is closed
    oldest->conn.socket.reset();
    oldest->gone = true;
  }
  slots_.push_back(Slot{.conn = Conn{.socket = std::move(socket)}, .since = now, .deadline = now + limits_.keepAlive});
}

// One round: waits for bytes on any connection, the listener or the wake
// socket, then reads what came and ends what ran out of time.
void Intake::wait(Clock::time_point now) {
  std::vector<PollEntry> entries;
  entries.reserve(slots_.size() + 2);
  entries.push_back({wake_.handle()});
  entries.push_back({listener_.handle()});
  auto next = now + kSlice;
  for (const auto& slot : slots_) {
    entries.push_back({slot.conn.socket.handle()});
    next = std::min(next, slot.deadline);
  }
  const auto left = std::chrono::ceil<milliseconds>(next - now);
  if (!WaitReadable(entries, std::max(left, milliseconds(0)))) {
    std::this_thread::sleep_for(kSlice);
    return;
  }
  if (entries[0].readable) {
    char sink[256];
    ignore(wake_.receive(sink), "the bytes only wake the loop, which looks at every socket next");
  }
  const auto after = Clock::now();
  const std::size_t polled = slots_.size();
  for (std::size_t i = 0; i < polled; ++i) {
    if (entries[i + 2].readable) readFrom(slots_[i], after);
  }
  for (std::size_t i = 0; i < polled; ++i) {
    if (!slots_[i].gone && slots_[i].deadline <= after) expire(slots_[i], after);
  }
  if (entries[1].readable) {
    for (int i = 0; i < kAcceptsPerRound && !s_.stopping; ++i) {
      auto conn = listener_.accept(milliseconds(0));
      if (!conn) {
        // Out of descriptors, say: wait for connections to end, then go on.
        std::this_thread::sleep_for(kSlice);
        break;
      }
      if (!*conn) break;
      admit(std::move(*conn), after);
    }
  }
}

void Intake::readFrom(Slot& slot, Clock::time_point now) {
  if (slot.gone) return;
  char chunk[16 * 1024];
  auto n = slot.conn.socket.receive(chunk);
  if (!n || *n == 0) {
    slot.conn.socket.reset();
    slot.gone = true;
    return;
  }
  if (slot.phase == Phase::draining) {
    slot.drained += *n;
    slot.deadline = std::min(now + kDrainPause, slot.drainEnd);
    if (slot.drained >= kDrainBytes) {
      slot.conn.socket.reset();
      slot.gone = true;
    }
    return;
  }
  slot.conn.buffer.append(chunk, *n);
  if (slot.phase == Phase::idle) beginRequest(slot, now);
  advance(slot, now);
}

void Intake::beginRequest(Slot& slot, Clock::time_point now) {
  slot.phase = Phase::head;
  slot.since = now;
  slot.requestEnd = now + limits_.requestRead;
  slot.deadline = std::min(now + limits_.headRead, slot.requestEnd);
}

// Takes the request as far as the bytes read allow: its head checked as
// soon as it is in, then its body, then to a worker.
void Intake::advance(Slot& slot, Clock::time_point now) {
  if (slot.phase == Phase::head) {
    auto end = FindHeadEnd(slot.conn.buffer);
    if (!end) return refuse(slot, nullptr, HttpResponse::plain(end.error().status, end.error().why), now);
    if (!*end || **end > limits_.maxHead) {
      if (*end || slot.conn.buffer.size() > limits_.maxHead) {
        refuse(slot, nullptr, HttpResponse::plain(400, "request head too large"), now);
      }
      return;
    }
    slot.headLength = **end;
    auto head = ParseRequestHead(std::string_view(slot.conn.buffer).substr(0, slot.headLength));
    if (!head) return refuse(slot, nullptr, HttpResponse::plain(head.error().status, head.error().why), now);
    slot.keep = head->keepAlive() && slot.conn.served + 1 < limits_.requestsPerConnection;
    if (routes_.check) {
      if (auto refusal = routes_.check(*head)) return refuse(slot, &*head, std::move(*refusal), now);
    }
    // Bodies are framed by their length alone.
    if (head->count("Transfer-Encoding") > 0) {
      return refuse(slot, &*head, HttpResponse::plain(411, "Transfer-Encoding is not accepted"), now);
    }
    const std::uint64_t length = head->contentLength.value_or(0);
    if (length > limits_.maxBody) return refuse(slot, &*head, HttpResponse::plain(413, "body too large"), now);
    slot.total = slot.headLength + static_cast<std::size_t>(length);
    if (length > 0 && slot.conn.buffer.size() < slot.total &&
        AsciiEqualFold(head->value("Expect").value_or(""), "100-continue")) {
      if (!slot.conn.socket.sendAll("HTTP/1.1 100 Continue\r\n\r\n", Clock::now() + kIntakeWrite)) {
        slot.conn.socket.reset();
        slot.gone = true;
        return;
      }
    }
    slot.head = std::move(*head);
    slot.phase = Phase::body;
    slot.deadline = slot.requestEnd;
  }
  if (slot.phase == Phase::body && slot.conn.buffer.size() >= slot.total) handOver(slot);
}

void Intake::handOver(Slot& slot) {
  Conn& conn = slot.conn;
  Job job{.request = {std::move(*slot.head), conn.buffer.substr(slot.headLength, slot.total - slot.headLength)},
          .keep = slot.keep};
  conn.buffer.erase(0, slot.total);
  job.conn = std::move(conn);
  slot.gone = true;
  std::lock_guard lock(s_.mu);
  // Beyond the queue the connection is closed at once rather than waiting.
  if (s_.jobs.size() >= limits_.waiting) return;
  s_.jobs.push_back(std::move(job));
  s_.ready.notify_one();
}

void Intake::expire(Slot& slot, Clock::time_point now) {
  switch (slot.phase) {
    case Phase::idle: return drain(slot, now);
    case Phase::head:
    case Phase::body: return refuse(slot, nullptr, HttpResponse::plain(408, "request not received in time"), now);
    case Phase::draining:
      slot.conn.socket.reset();
      slot.gone = true;
      return;
  }
}

// Answers on the server's own account and ends the connection.
void Intake::refuse(Slot& slot, const RequestHead* head, HttpResponse res, Clock::time_point now) {
  const std::string out = AnswerBytes(head, res, false, limits_.keepAlive);
  if (!slot.conn.socket.sendAll(out, Clock::now() + kIntakeWrite)) {
    slot.conn.socket.reset();
    slot.gone = true;
    return;
  }
  if (head && routes_.answered) routes_.answered(*head, res);
  if (res.afterSent) res.afterSent();
  drain(slot, now);
}

// Says that nothing more comes, then takes what the client still sends for a
// while, so it reads the last answer before the connection goes.
void Intake::drain(Slot& slot, Clock::time_point now) {
  slot.conn.socket.shutdownSend();
  slot.phase = Phase::draining;
  slot.drained = 0;
  slot.drainEnd = now + kDrainTime;
  slot.deadline = std::min(now + kDrainPause, slot.drainEnd);
}

}  // namespace

void Shared::wake() const {
  if (wakeSend) ignore(wakeSend.sendAll("w", Clock::now()), "a loop not woken looks again within its slice");
}

std::string AnswerBytes(const RequestHead* head, const HttpResponse& res, bool keep, milliseconds keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + std::string(StatusText(res.status)) + "\r\n";
  for (const auto& h : res.headers) out += h.name + ": " + h.value + "\r\n";
  if (res.status != 204 && res.status != 304) out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  if (keep) {
    // An HTTP/1.0 client closes unless told otherwise.
    if (head && head->minorVersion == 0) out += "Connection: keep-alive\r\n";
    out += "Keep-Alive: timeout=" + std::to_string(std::chrono::ceil<std::chrono::seconds>(keepAlive).count()) + "\r\n";
  } else {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  if (!head || head->method != "HEAD") out += res.body;
  return out;
}

void RunIntake(Shared& s, const Listener& listener, Socket wakeRecv, const HttpServer::Routes& routes) {
  Intake(s, listener, std::move(wakeRecv), routes).run();
}

}  // namespace qm::shell::http
