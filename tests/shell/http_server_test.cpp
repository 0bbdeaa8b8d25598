// The HTTP server's connections over real loopback sockets: reuse, the
// bounds on slow and idle clients, refusals that leave a body unread,
// concurrency and a clean stop. The limits are small so that the bounds
// show quickly; every wait of the test itself only guards against a hang.
#include "shell/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "http_client.h"
#include "result_assert.h"

namespace qm::shell {
namespace {

using testing::Client;
using namespace std::chrono_literals;

HttpLimits smallLimits() {
  HttpLimits l;
  l.maxHead = 1024;
  l.maxBody = 100;
  l.requestRead = 500ms;
  l.keepAlive = 20s;  // longer than any test, unless a test says otherwise
  return l;
}

std::string get(std::string_view path, std::string_view extra = "") {
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: h\r\n" + std::string(extra) + "\r\n";
}
std::string post(std::string_view path, std::string_view body, std::string_view extra = "") {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + std::string(extra) + "\r\n" + std::string(body);
}

class ServerTest : public ::testing::Test {
 protected:
  void TearDown() override { stop(); }

  void start(HttpLimits limits = smallLimits()) {
    server_ = std::make_unique<HttpServer>(limits);
    auto port = server_->Bind(0);
    ASSERT_OK(port);
    port_ = *port;
    thread_ = std::thread([this] { served_ = server_->Serve(routes()); });
  }

  // Stop() and the end of Serve(): every worker has been joined.
  void stop() {
    if (!thread_.joinable()) return;
    server_->Stop();
    thread_.join();
    EXPECT_OK(served_);
  }

  HttpServer::Routes routes() {
    return {
        .check = [](const RequestHead& head) -> std::optional<HttpResponse> {
          if (head.path == "/refuse") return HttpResponse::plain(403, "refused");
          return std::nullopt;
        },
        .handle =
            [this](const HttpRequest& req) {
              {
                std::unique_lock lock(mu_);
                seen_.push_back(req.head.path);
                held_ += req.head.path == "/hold" ? 1 : 0;
                changed_.notify_all();
                changed_.wait(lock, [&] { return req.head.path != "/hold" || released_; });
              }
              return HttpResponse::plain(200, req.head.method + " " + req.head.path + " " + req.body);
            },
        .answered = {},
    };
  }

  std::vector<std::string> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  void awaitHeld(int n) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(changed_.wait_for(lock, testing::kPatience, [&] { return held_ >= n; }));
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    changed_.notify_all();
  }

  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
  std::thread thread_;
  Status served_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> seen_;
  int held_ = 0;
  bool released_ = false;
};

TEST_F(ServerTest, KeepsAConnectionForTheNextRequest) {
  start();
  Client c(port_);
  c.send(get("/a"));
  auto first = c.read();
  ASSERT_OK(first);
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "GET /a \n");
  EXPECT_EQ(first->header("Connection"), std::nullopt);
  EXPECT_EQ(first->header("Keep-Alive"), "timeout=20");
  c.send(post("/b", "xyz"));
  auto second = c.read();
  ASSERT_OK(second);
  EXPECT_EQ(second->body, "POST /b xyz\n");
}

TEST_F(ServerTest, AnswersPipelinedRequestsInOrder) {
  start();
  Client c(port_);
  c.send(post("/one", "1") + get("/two") + post("/three", "333"));
  for (const char* body : {"POST /one 1\n", "GET /two \n", "POST /three 333\n"}) {
    auto a = c.read();
    ASSERT_OK(a) << body;
    EXPECT_EQ(a->body, body);
  }
}

TEST_F(ServerTest, ClosesWhenTheClientAsksOrSpeaksHttp10) {
  start();
  for (const std::string& request : {get("/a", "Connection: close\r\n"), std::string("GET /a HTTP/1.0\r\n\r\n")}) {
    Client c(port_);
    c.send(request);
    auto a = c.read();
    ASSERT_OK(a) << request;
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->header("Connection"), "close");
    EXPECT_TRUE(c.closedByServer()) << request;
  }
}

TEST_F(ServerTest, KeepsAnHttp10ConnectionOnlyWhenAskedAndSaysSo) {
  start();
  Client c(port_);
  for (const char* path : {"/a", "/b"}) {
    c.send("GET " + std::string(path) + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    auto a = c.read();
    ASSERT_OK(a) << path;
    EXPECT_EQ(a->header("Connection"), "keep-alive") << path;
    EXPECT_EQ(a->body, "GET " + std::string(path) + " \n");
  }
}

TEST_F(ServerTest, HeadGetsTheLengthButNoBody) {
  start();
  Client c(port_);
  c.send("HEAD /h HTTP/1.1\r\nHost: h\r\n\r\n" + get("/g"));
  auto head = c.read(/*head_only=*/true);
  ASSERT_OK(head);
  EXPECT_EQ(head->header("Content-Length"), std::to_string(std::string("HEAD /h \n").size()));
  // Had a body been sent, it would be read here as the next answer's head.
  auto next = c.read();
  ASSERT_OK(next);
  EXPECT_EQ(next->body, "GET /g \n");
}

TEST_F(ServerTest, AnIdleConnectionIsClosed) {
  HttpLimits limits = smallLimits();
  limits.keepAlive = 200ms;
  start(limits);
  Client c(port_);
  c.send(get("/a"));
  ASSERT_OK(c.read());
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(ServerTest, ASlowDripIsDropped) {
  start();
  Client c(port_);
  const std::string request = post("/drip", "0123456789");
  // A byte every 50 ms, never the last: each wait for a byte is short, the
  // whole request is not, and only the server can end this.
  for (std::size_t sent = 0; sent + 1 < request.size() && !c.answered(); ++sent) {
    c.send(request.substr(sent, 1));
    std::this_thread::sleep_for(50ms);
  }
  auto a = c.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->status, 408);
  EXPECT_TRUE(c.closedByServer());
  EXPECT_TRUE(seen().empty());
}

TEST_F(ServerTest, ARefusedBodyIsNeverTakenForARequest) {
  start();
  const std::string smuggled = get("/smuggled");
  const struct {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"refused by the check", post("/refuse", smuggled), 403},
      {"over the body limit", post("/big", smuggled + std::string(200, 'x')), 413},
      {"chunked",
       "POST /c HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n" + std::to_string(smuggled.size()) + "\r\n" +
           smuggled + "\r\n0\r\n\r\n",
       411},
      {"a bad head", "GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n" + smuggled, 400},
  };
  for (const auto& c : cases) {
    Client client(port_);
    client.send(c.request);
    auto a = client.read();
    ASSERT_OK(a) << c.what;
    EXPECT_EQ(a->status, c.status) << c.what;
    EXPECT_EQ(a->header("Connection"), "close") << c.what;
    EXPECT_TRUE(client.closedByServer()) << c.what;
  }
  EXPECT_TRUE(seen().empty());
}

// A client that sends a refused body whole before it reads: the server
// takes the rest in and drops it, so the refusal is not lost to a reset.
TEST_F(ServerTest, AClientStillSendingARefusedBodyReadsTheRefusal) {
  start();
  Client c(port_);
  const std::string body(4 * 1024 * 1024, 'x');
  c.send(post("/big", body));
  auto a = c.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->status, 413);
  EXPECT_EQ(a->header("Connection"), "close");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(ServerTest, AHeadOverTheLimitIsRefusedOnce) {
  start();
  Client c(port_);
  c.send(get("/a", "X-Filler: " + std::string(2000, 'f') + "\r\n"));
  const std::string all = c.readToEnd();
  EXPECT_TRUE(all.starts_with("HTTP/1.1 400 ")) << all.substr(0, 100);
  EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos);
  EXPECT_TRUE(seen().empty());
}

TEST_F(ServerTest, ExpectContinueGetsItsInterimAnswer) {
  start();
  Client c(port_);
  c.send("POST /e HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
  auto interim = c.read();
  ASSERT_OK(interim);
  EXPECT_EQ(interim->status, 100);
  c.send("abc");
  auto a = c.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->body, "POST /e abc\n");
}

// A call that runs long, and the browser's idle connections, leave workers
// for another call.
TEST_F(ServerTest, ACallGetsThroughWhileOneRunsAndOthersIdle) {
  start();
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<Client>(port_));
    idle.back()->send(get("/idle"));
    ASSERT_OK(idle.back()->read());
  }
  Client held(port_);
  held.send(get("/hold"));
  awaitHeld(1);
  Client other(port_);
  other.send(get("/other"));
  auto a = other.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->body, "GET /other \n");
  release();
  ASSERT_OK(held.read());
}

// Beyond its workers and its queue the server closes a connection at once,
// and the queued one is served when a worker is free.
TEST_F(ServerTest, ExcessConnectionsDoNotStopTheAcceptLoop) {
  HttpLimits limits = smallLimits();
  limits.workers = 1;
  limits.waiting = 1;
  start(limits);
  Client busy(port_);
  busy.send(get("/hold"));
  awaitHeld(1);
  Client queued(port_);
  queued.send(get("/queued"));
  Client excess(port_);
  excess.send(get("/excess"));
  EXPECT_TRUE(excess.closedByServer());
  release();
  ASSERT_OK(busy.read());
  busy.close();
  auto a = queued.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->body, "GET /queued \n");
  EXPECT_EQ(std::ranges::count(seen(), "/excess"), 0);
}

TEST_F(ServerTest, StopEndsIdleConnectionsAndServe) {
  start();
  Client c(port_);
  c.send(get("/a"));
  ASSERT_OK(c.read());
  stop();  // joins Serve, which joins every worker
  EXPECT_TRUE(c.closedByServer());
  EXPECT_FALSE(ConnectLoopback(port_).has_value());
}

TEST_F(ServerTest, StopBeforeServeReturnsAtOnce) {
  HttpServer server(smallLimits());
  ASSERT_OK(server.Bind(0));
  server.Stop();
  EXPECT_OK(server.Serve({}));
}

TEST(Server, ServesOnlyOnceBound) {
  HttpServer server;
  EXPECT_FALSE(server.Serve({}).has_value());
}

}  // namespace
}  // namespace qm::shell
