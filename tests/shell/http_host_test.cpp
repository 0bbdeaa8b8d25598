// The page's HTTP host over a real socket, on every system: who may call
// the bridge (the secret of the run, the Host and the Origin), what the
// page's life tells the host, and how the host ends.
#include "shell/http_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "http_client.h"
#include "platform/removable_storage.h"
#include "result_assert.h"
#include "test_dir.h"

namespace qm::shell {
namespace {

using testing::Answer;
using testing::Client;

// Sixty-four lowercase letters, so the cases below can each break exactly one property: the last
// character, the length, or the case.
const std::string kSecret(64, 'a');
constexpr std::string_view kSecretHeader = "X-Quellmark-Secret";

// Each test starts one host on a system-chosen port, with its Serve loop on thread_. TearDown
// stops and joins only a thread still joinable, because some tests end serving themselves.
class HostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (thread_.joinable()) {
      host_->StopNow();
      thread_.join();
    }
  }

  // A preview's wizard, or (`readonly` false) one that saves reports.
  void start(bool secret, std::string_view icon = {}, bool readonly = true) {
    // The host serves the page from this in-memory tree, so a GET of the root answers 200 without
    // a file on disk.
    files_.put("index.html", std::string_view("<!doctype html><title>page</title>"));
    wizard::Options o;
    o.Storage = std::make_shared<platform::RemovableStorage>();
    o.Journal = dir_.path() + "/journal.json";
    o.Readonly = readonly;
    auto s = wizard::Service::New(o);
    ASSERT_OK(s);
    service_ = std::move(*s);
    HttpHostSettings settings{.files = &files_};
    settings.icon = icon;
    // Without a secret the host runs as a preview, which the tests show wants the preview header
    // instead. The refusal tests check that the secret value never comes back in any answer.
    if (secret) {
      settings.callHeader = kSecretHeader;
      settings.callValue = kSecret;
      settings.callValueIsSecret = true;
    }
    // onPage is called from the serving side while the test thread reads, so events_ is only
    // touched under mu_.
    settings.onPage = [this](PageEvent e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
    };
    host_ = std::make_unique<HttpHost>(std::move(settings));
    // Port 0 lets the system choose a free port, read back before Serve starts so no request can
    // come before the bind.
    auto port = host_->Bind(0);
    ASSERT_OK(port);
    port_ = *port;
    // Serve blocks until StopNow or a close action ends it; tests that end it themselves join
    // thread_ before TearDown runs.
    thread_ = std::thread([this] { host_->Serve(*service_); });
  }

  std::string self() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string origin() const { return "http://" + self(); }

  // One request on a connection of its own; `headers` are whole lines.
  Answer send(std::string_view method, std::string_view path, const std::vector<std::string>& headers,
              std::string_view body = "{}") {
    // The request is written byte by byte so a test can send duplicate, missing or foreign headers
    // that a library client would tidy away.
    std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    // Only a POST carries a Content-Length and a body; a GET goes out as a bare head.
    if (method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    if (method == "POST") request += body;
    // A fresh connection per request keeps a refusal that closes the connection from affecting the
    // next row.
    Client c(port_);
    c.send(request);
    auto a = c.read();
    EXPECT_OK(a) << method << " " << path;
    // A missing answer is already a failure above, and the returned status 0 then fails the
    // caller's status check as well.
    return a.value_or(Answer{});
  }
  // The headers of a call as the window's page sends it.
  std::vector<std::string> call() const {
    // The three header lines every authorised call in these tests carries: the host's own Host, a
    // JSON content type, and the secret.
    return {"Host: " + self(), "Content-Type: application/json", std::string(kSecretHeader) + ": " + kSecret};
  }

  std::vector<PageEvent> events() {
    std::lock_guard lock(mu_);
    // Takes the recorded events and clears them, so each step sees only what its own request
    // caused.
    return std::exchange(events_, {});
  }

  TestDir dir_;
  MemoryTree files_;
  // Members are destroyed in reverse order, so host_ goes before service_ and files_, which it
  // serves from.
  std::unique_ptr<wizard::Service> service_;
  std::unique_ptr<HttpHost> host_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<PageEvent> events_;
};

TEST_F(HostTest, ABridgeCallNeedsTheSecretOnceAndNeverHearsItBack) {
  start(true);
  const std::string secretLine = std::string(kSecretHeader) + ": ";
  // Differs from the secret only in its last character, so only a comparison of the full value can
  // refuse it.
  const std::string near = kSecret.substr(0, 63) + "b";
  const struct {
    const char* what;
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {"the secret", call(), 200},
      {"no secret", {"Host: " + self(), "Content-Type: application/json"}, 403},
      {"the last digit wrong", {"Host: " + self(), "Content-Type: application/json", secretLine + near}, 403},
      {"the secret cut short",
       {"Host: " + self(), "Content-Type: application/json", secretLine + kSecret.substr(1)},
       403},
      {"the secret and more", {"Host: " + self(), "Content-Type: application/json", secretLine + kSecret + "a"}, 403},
      {"the secret in upper case",
       {"Host: " + self(), "Content-Type: application/json", secretLine + std::string(64, 'A')},
       403},
      {"a wrong one beside it",
       [&] {
         // The right secret followed by a wrong one: a second secret header is refused even though
         // the first one matches.
         auto h = call();
         h.push_back(secretLine + near);
         return h;
       }(),
       403},
      {"the preview's header", {"Host: " + self(), "Content-Type: application/json", "X-Quellmark-Preview: 1"}, 403},
  };
  for (const auto& c : cases) {
    // Every row posts the same empty JSON object to Snapshot; only the headers differ.
    const Answer a = send("POST", "/api/Snapshot", c.headers);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    // Only refusals are checked for echoes: neither the near miss nor the first half of the real
    // secret may appear in the head or the body.
    if (c.status != 403) continue;
    EXPECT_EQ(a.body, "missing or wrong X-Quellmark-Secret\n") << c.what;
    EXPECT_EQ((a.head + a.body).find(near), std::string::npos) << c.what;
    EXPECT_EQ((a.head + a.body).find(kSecret.substr(0, 32)), std::string::npos) << c.what;
  }
}

TEST_F(HostTest, ThePreviewNamesTheHeaderItWants) {
  start(false);
  // Without the preview header, the refusal text names exactly the header line the preview wants.
  const Answer a = send("POST", "/api/Snapshot", {"Host: " + self(), "Content-Type: application/json"});
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, "missing X-Quellmark-Preview: 1\n");
  const Answer good =
      send("POST", "/api/Snapshot", {"Host: " + self(), "Content-Type: application/json", "X-Quellmark-Preview: 1"});
  EXPECT_EQ(good.status, 200);
}

TEST_F(HostTest, OnlyItsOwnOriginIsServed) {
  start(true);
  // Returns a copy of the given headers with the extra lines appended.
  const auto with = [&](std::vector<std::string> headers, std::vector<std::string> more) {
    headers.insert(headers.end(), more.begin(), more.end());
    return headers;
  };
  // Origin must equal the host's own scheme, numeric address and port. localhost, another port,
  // https, the opaque null origin and a repeated Origin are all foreign, while a call with no
  // Origin is accepted.
  const struct {
    const char* what;
    std::string method, path;
    std::vector<std::string> headers;
    int status;
  } cases[] = {
      {"a call with its own origin", "POST", "/api/Snapshot", with(call(), {"Origin: " + origin()}), 200},
      {"a call with none", "POST", "/api/Snapshot", call(), 200},
      {"a call from another site", "POST", "/api/Snapshot", with(call(), {"Origin: http://evil.test"}), 403},
      {"a call from localhost", "POST", "/api/Snapshot",
       with(call(), {"Origin: http://localhost:" + std::to_string(port_)}), 403},
      {"a call from another port", "POST", "/api/Snapshot", with(call(), {"Origin: http://127.0.0.1:1"}), 403},
      {"a call from an opaque origin", "POST", "/api/Snapshot", with(call(), {"Origin: null"}), 403},
      {"a call over https", "POST", "/api/Snapshot", with(call(), {"Origin: https://" + self()}), 403},
      {"a call with two Origins", "POST", "/api/Snapshot", with(call(), {"Origin: " + origin(), "Origin: " + origin()}),
       403},
      {"a page with its own origin", "GET", "/", {"Host: " + self(), "Origin: " + origin()}, 200},
      {"a page for another site", "GET", "/", {"Host: " + self(), "Origin: http://evil.test"}, 403},
      {"the page's life from another site", "POST", "/window/gone", with(call(), {"Origin: http://evil.test"}), 403},
  };
  // Of these rows only the two accepted bridge calls reach the wizard; the page GET is accepted
  // but tells no page life.
  for (const auto& c : cases) {
    const Answer a = send(c.method, c.path, c.headers);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
  }
  // A foreign page's calls never count as the page's life.
  EXPECT_EQ(events(), (std::vector<PageEvent>{PageEvent::seen, PageEvent::seen}));
}

// The window's icon is the program's own; a host without one has none,
// and a foreign page gets it no more than the page's other files.
TEST_F(HostTest, TheProgramsIconIsTheFavicon) {
  // Given an explicit length of 10 so the leading NUL bytes stay in the string.
  const std::string icon("\0\0\1\0\1\0icon", 10);
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "with an icon" : "without one");
    // The second round restarts the host without an icon, so the first round's thread is stopped
    // and joined first.
    if (thread_.joinable()) {
      host_->StopNow();
      thread_.join();
    }
    start(true, given ? std::string_view(icon) : std::string_view());
    const Answer a = send("GET", "/favicon.ico", {"Host: " + self()});
    if (given) {
      EXPECT_EQ(a.status, 200);
      EXPECT_EQ(a.body, icon);
      EXPECT_EQ(a.header("Content-Type"), "image/x-icon");
      // The icon follows the same rules as the page's other files: a foreign Origin, or a Host
      // naming localhost instead of the numeric address, gets 403.
      EXPECT_EQ(send("GET", "/favicon.ico", {"Host: " + self(), "Origin: http://evil.test"}).status, 403);
      EXPECT_EQ(send("GET", "/favicon.ico", {"Host: localhost:" + std::to_string(port_)}).status, 403);
    } else {
      EXPECT_EQ(a.status, 404);
    }
  }
}

// The refusal comes on the head alone: a body that never comes is not
// waited for, and is not read after the answer.
// Tests show the preview's page inside pages of other origins; its calls
// still come from its own origin only.
TEST_F(HostTest, ThePreviewServesItsFilesToOtherOriginsButNotItsCalls) {
  start(false);
  const std::string preview = "X-Quellmark-Preview: 1";
  // A preview serves its files to a foreign origin, unlike a secret host, which refuses the same
  // request.
  const Answer file = send("GET", "/", {"Host: " + self(), "Origin: http://shell.test"});
  EXPECT_EQ(file.status, 200);
  const Answer foreign =
      send("POST", "/api/Snapshot",
           {"Host: " + self(), "Content-Type: application/json", preview, "Origin: http://shell.test"});
  // Even with the preview header, a bridge call from a foreign origin is refused.
  EXPECT_EQ(foreign.status, 403);
  const Answer own = send("POST", "/api/Snapshot",
                          {"Host: " + self(), "Content-Type: application/json", preview, "Origin: " + origin()});
  EXPECT_EQ(own.status, 200);
}

TEST_F(HostTest, AForeignOriginIsRefusedBeforeTheBody) {
  start(true);
  Client c(port_);
  // Declares a 40-byte body and never sends it, so an answer can only come if the host decides on
  // the head alone.
  std::string head = "POST /api/Act HTTP/1.1\r\nContent-Length: 40\r\nOrigin: http://evil.test\r\n";
  for (const auto& h : call()) head += h + "\r\n";
  c.send(head + "\r\n");
  auto a = c.read();
  ASSERT_OK(a);
  EXPECT_EQ(a->status, 403);
  // Connection close, and the server then ending the connection, mean the unread body is never
  // taken as a next request.
  EXPECT_EQ(a->header("Connection"), "close");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(HostTest, ThePageLifeIsToldOnAuthorisedCallsOnly) {
  start(true);
  // Copies the call headers without every line that starts with the given text.
  const auto without = [&](std::string_view drop) {
    auto h = call();
    std::erase_if(h, [&](const std::string& line) { return line.starts_with(drop); });
    return h;
  };
  // Events follow only calls that pass Host, secret and content type. The heartbeat and any bridge
  // call, even one to an unknown method answered 404, tell seen; the gone path tells gone. Refused
  // requests and plain page loads tell nothing.
  const struct {
    const char* what;
    std::string method, path;
    std::vector<std::string> headers;
    int status;
    std::vector<PageEvent> told;
  } cases[] = {
      {"the heartbeat", "POST", "/window/alive", call(), 204, {PageEvent::seen}},
      {"the page going", "POST", "/window/gone", call(), 204, {PageEvent::gone}},
      {"a bridge call", "POST", "/api/Snapshot", call(), 200, {PageEvent::seen}},
      {"an unknown bridge method", "POST", "/api/IsBusy", call(), 404, {PageEvent::seen}},
      {"the page going, no secret", "POST", "/window/gone", without(std::string(kSecretHeader)), 403, {}},
      {"a heartbeat, no secret", "POST", "/window/alive", without(std::string(kSecretHeader)), 403, {}},
      {"a heartbeat as text", "POST", "/window/alive", without("Content-Type"), 415, {}},
      {"a heartbeat for another host",
       "POST",
       "/window/alive",
       {"Host: evil.test", "Content-Type: application/json", std::string(kSecretHeader) + ": " + kSecret},
       403,
       {}},
      {"a heartbeat by GET", "GET", "/window/alive", {"Host: " + self()}, 404, {}},
      {"the page itself", "GET", "/", {"Host: " + self()}, 200, {}},
  };
  for (const auto& c : cases) {
    const Answer a = send(c.method, c.path, c.headers);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_EQ(events(), c.told) << c.what;
    // A 204 answer must carry no Content-Length at all, not even zero.
    if (c.status == 204) {
      EXPECT_EQ(a.header("Content-Length"), std::nullopt) << c.what;
    }
  }
}

// The start address's code buys the secret once; refusals before that use
// nothing up, and the code never stands in for the secret.
TEST_F(HostTest, TheStartCodeIsTradedOnceForTheSecret) {
  start(true);
  // IssueCode gives a fresh code for the start address; only a host with a secret has one to give.
  auto code = host_->IssueCode();
  ASSERT_OK(code);
  std::string near = *code;
  // Flips the last character between '0' and '1', so near differs from the code in exactly one
  // place.
  near.back() = near.back() == '0' ? '1' : '0';
  const std::string codeLine = std::string(kCodeHeader) + ": ";
  const std::string json = "Content-Type: application/json";
  // Steps run in order on one code. Every refusal before the trade leaves the code usable, the
  // trade spends it, and the later repeat is refused.
  const struct {
    const char* what;
    std::string path;
    std::vector<std::string> headers;
    int status;
    std::vector<PageEvent> told;
  } steps[] = {
      {"a wrong code", "/window/secret", {"Host: " + self(), json, codeLine + near}, 403, {}},
      {"no code", "/window/secret", {"Host: " + self(), json}, 403, {}},
      {"two codes", "/window/secret", {"Host: " + self(), json, codeLine + *code, codeLine + *code}, 403, {}},
      {"from another origin",
       "/window/secret",
       {"Host: " + self(), json, "Origin: http://evil.test", codeLine + *code},
       403,
       {}},
      {"as text", "/window/secret", {"Host: " + self(), "Content-Type: text/plain", codeLine + *code}, 415, {}},
      {"the code as the secret",
       "/api/Snapshot",
       {"Host: " + self(), json, std::string(kSecretHeader) + ": " + *code},
       403,
       {}},
      {"the code",
       "/window/secret",
       {"Host: " + self(), json, "Origin: " + origin(), codeLine + *code},
       200,
       {PageEvent::seen}},
      {"the code again", "/window/secret", {"Host: " + self(), json, codeLine + *code}, 403, {}},
      {"the secret it bought", "/api/Snapshot", call(), 200, {PageEvent::seen}},
  };
  for (const auto& step : steps) {
    const Answer a = send("POST", step.path, step.headers);
    EXPECT_EQ(a.status, step.status) << step.what << ": " << a.body;
    EXPECT_EQ(events(), step.told) << step.what;
    // No answer on the trade path may echo the code, and only the successful trade may carry the
    // secret.
    if (step.path == "/window/secret") {
      EXPECT_EQ(a.body.find(*code), std::string::npos) << step.what;
      EXPECT_EQ(a.body.find(kSecret) != std::string::npos, step.status == 200) << step.what;
    }
    if (step.status == 200 && step.path == "/window/secret") {
      // The secret comes back as a one-field JSON object, and no-store keeps it out of the
      // browser's cache.
      EXPECT_EQ(a.body, R"({"Secret":")" + kSecret + R"("})");
      EXPECT_EQ(a.header("Cache-Control"), "no-store");
    }
  }
  // A new code replaces the last one.
  auto next = host_->IssueCode();
  ASSERT_OK(next);
  EXPECT_NE(*next, *code);
  // The fresh code trades for the secret even though the earlier code was already spent.
  EXPECT_EQ(send("POST", "/window/secret", {"Host: " + self(), json, codeLine + *next}).status, 200);
}

TEST_F(HostTest, ThePreviewHasNoCodeToTrade) {
  start(false);
  // A preview has no secret to trade, so it issues no code and answers its trade path with 404.
  EXPECT_FALSE(host_->IssueCode().has_value());
  const Answer a = send("POST", "/window/secret",
                        {"Host: " + self(), "Content-Type: application/json", std::string(kCodeHeader) + ": x"});
  EXPECT_EQ(a.status, 404);
}

// Clients that send their heads a byte a second, as many as a browser or
// another program on the machine could open, leave the page's calls
// answered; none of them reaches the wizard.
TEST_F(HostTest, APageCallIsAnsweredWhileManyClientsDripTheirHeads) {
  start(true);
  // The head stops before its blank line, so even with every byte sent each slow client stays
  // mid-head.
  const std::string head = "POST /api/Snapshot HTTP/1.1\r\nHost: " + self() + "\r\nContent-Type: application/json\r\n";
  std::vector<Socket> slow;
  // Two hundred connections each send the first byte now, and the drip thread sends the rest one
  // byte a second.
  for (int i = 0; i < 200; ++i) {
    auto s = ConnectLoopback(port_);
    ASSERT_OK(s) << i;
    ignore(s->sendAll(head.substr(0, 1), Socket::Clock::now() + testing::kPatience),
           "the server may end them at any time: what a slow client is told is not tested");
    slow.push_back(std::move(*s));
  }
  std::mutex mu;
  std::condition_variable done;
  bool answered = false;
  // Sends each slow client its next byte once a second. It returns as soon as the page call is
  // answered: the condition variable wakes it, so it need not wait out its second.
  std::thread drip([&] {
    std::unique_lock lock(mu);
    for (std::size_t next = 1; next < head.size(); ++next) {
      if (done.wait_for(lock, std::chrono::seconds(1), [&] { return answered; })) return;
      for (const auto& s : slow)
        ignore(s.sendAll(head.substr(next, 1), Socket::Clock::now()), "what a slow client is told is not tested");
    }
  });
  // Sent while the 200 slow heads hold their connections; the host must still answer it within the
  // client's patience.
  const Answer a = send("POST", "/api/Snapshot", call());
  {
    // answered is set under mu so the drip thread's wait predicate sees it; notify_all then wakes
    // the thread at once.
    std::lock_guard lock(mu);
    answered = true;
  }
  done.notify_all();
  drip.join();
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_NE(a.body.find("\"State\""), std::string::npos) << a.body;
  // Exactly one seen event: none of the partial heads was taken as a call.
  EXPECT_EQ(events(), std::vector<PageEvent>{PageEvent::seen});
}

TEST_F(HostTest, StopNowEndsServingWithConnectionsOpen) {
  start(true);
  // A keep-alive connection that has had its answer stays open and idle; StopNow must end it
  // rather than wait for the client.
  Client idle(port_);
  idle.send("GET / HTTP/1.1\r\nHost: " + self() + "\r\n\r\n");
  ASSERT_OK(idle.read());
  host_->StopNow();
  thread_.join();  // Serve returned: every worker has ended
  EXPECT_TRUE(idle.closedByServer());
}

TEST_F(HostTest, CloseEndsServingOnceItsAnswerIsOut) {
  start(true);
  // The close action's answer carries the quit header, and Serve then returns without StopNow.
  const Answer a = send("POST", "/api/Act", call(), R"({"Action":"close"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("X-Quellmark-Quit"), "1");
  thread_.join();  // Serve returned on its own
}

// A reload of the window's page comes back without its start address's
// code: the page asks for a spare one with the secret, and that code, once,
// buys the secret again.
TEST_F(HostTest, ASpareCodeBuysTheSecretOnceForAReload) {
  start(true);
  // Asking for a spare code needs the secret.
  EXPECT_EQ(send("POST", "/window/code", {"Host: " + self(), "Content-Type: application/json"}).status, 403);
  const Answer a = send("POST", "/window/code", call());
  ASSERT_EQ(a.status, 200) << a.body;
  // The spare code is 64 characters long and must not contain the secret.
  const std::string code = nlohmann::json::parse(a.body).at("Code");
  EXPECT_EQ(code.size(), 64u);
  EXPECT_EQ(code.find(kSecret), std::string::npos);
  const std::vector<std::string> trade = {"Host: " + self(), "Content-Type: application/json",
                                          "X-Quellmark-Code: " + code};
  const Answer traded = send("POST", "/window/secret", trade);
  ASSERT_EQ(traded.status, 200) << traded.body;
  EXPECT_EQ(nlohmann::json::parse(traded.body).at("Secret"), kSecret);
  EXPECT_EQ(send("POST", "/window/secret", trade).status, 403);  // once
}

// A host without a save routine of its own (a browser tab) hands the report
// to the page: the answer names it, and the page, and only the page, fetches
// its bytes.
TEST_F(HostTest, AReportWithoutASaveRoutineGoesToThePage) {
  // A host that saves reports (readonly false) and has no icon.
  start(true, {}, false);
  EXPECT_EQ(send("POST", "/window/report", call()).status, 404);  // none handed out yet
  // The report action leaves the wizard at welcome with a downloaded notice. It names the file in
  // the report header without asking the window to quit.
  const Answer a = send("POST", "/api/Act", call(), R"({"Action":"report"})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.header("X-Quellmark-Report"), "Quellmark-update-report.json");
  const auto view = nlohmann::json::parse(a.body);
  EXPECT_EQ(view.at("State"), "welcome");
  EXPECT_EQ(view.at("Notice"), "report.downloaded");
  EXPECT_EQ(a.header("X-Quellmark-Quit"), std::nullopt);

  // The page then fetches the report's JSON bytes with the secret; the same request without the
  // secret is refused.
  const Answer report = send("POST", "/window/report", call());
  ASSERT_EQ(report.status, 200);
  EXPECT_TRUE(report.header("Content-Type").value_or("").starts_with("application/json"));
  EXPECT_TRUE(nlohmann::json::parse(report.body).contains("ToolBuildDate")) << report.body;
  EXPECT_EQ(send("POST", "/window/report", {"Host: " + self(), "Content-Type: application/json"}).status, 403);
  // Other answers name no report.
  EXPECT_EQ(send("POST", "/api/Snapshot", call()).header("X-Quellmark-Report"), std::nullopt);
}

}  // namespace
}  // namespace qm::shell
