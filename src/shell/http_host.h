// The HTTP form of the page's bridge: the packed front-end tree and the
// wizard's Snapshot, Act and CancelScan as POST /api/<Method>, JSON in and
// out, and the page's life as POST /window/alive and /window/gone. It binds
// the loopback address only and refuses any call that a page of another
// origin, or a page reached under another host name, could send (DNS
// rebinding), so that nothing but this page drives the wizard.
//
// A window's page learns the run's secret by trading the one-time code of
// its start address (shell/page_code.h) on POST /window/secret, with the
// code in kCodeHeader; the answer is {"Secret": "<hex>"}.
//
// Bad input is refused on the request's head, before any body is read: a
// foreign Host or Origin, a bridge call without the call header, a body of
// unknown length (no Content-Length, or a Transfer-Encoding), a coded body
// (Content-Encoding) and a body over kMaxBody. Requests are read whole
// before a worker sees them, the head within a short deadline and a size
// limit (HttpServer), so slow or endless clients cannot hold the workers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/asset_tree.h"
#include "base/error.h"
#include "shell/http_server.h"
#include "shell/page_code.h"
#include "wizard/service.h"

namespace qm::shell {

inline constexpr std::string_view kLoopback = "127.0.0.1";
inline constexpr std::size_t kMaxBody = 64 * 1024;
inline constexpr std::size_t kMaxHead = 32 * 1024;
// The page sends a head in one piece; a client that drips one holds a
// place in the intake only this long.
inline constexpr std::chrono::seconds kHeadReadLimit{3};
inline constexpr std::chrono::seconds kRequestReadLimit{10};
// An idle connection is kept as long as common HTTP clients expect (5 s):
// clients reuse a connection they think is open, and one closed sooner
// under them ends their next request with a reset.
inline constexpr std::chrono::seconds kKeepAliveLimit{5};

inline constexpr std::string_view kCodeHeader = "X-Quellmark-Code";

// "127.0.0.1:PORT" with PORT from 0 (a free port) to 65535; any other
// address is refused.
Result<int> ParseListen(std::string_view text);

// A Content-Type that names application/json, parameters allowed.
bool IsJson(std::string_view contentType);

// What the host learns of the page that drives it.
enum class PageEvent { seen, gone };

struct HttpHostSettings {
  const AssetTree* files = nullptr;  // the front-end tree; outlives the host
  // The header, and its value, that every bridge call must carry: a fixed
  // one for the preview server, a secret of the run for a window's page.
  std::string callHeader = "X-Quellmark-Preview";
  std::string callValue = "1";
  // A secret value is compared in constant time and never repeated in an
  // answer, a log or an error text.
  bool callValueIsSecret = false;
  // Told of the page's life: every authorised request (a bridge call, or
  // POST /window/alive, the page's heartbeat) is `seen`; POST /window/gone,
  // sent as the page goes away, is `gone`. Called on a worker thread.
  std::function<void(PageEvent)> onPage;
  // The program's icon file, served as /favicon.ico; none: a 404 as for
  // any file the tree lacks. Outlives the host.
  std::string_view icon;
};

class HttpHost {
 public:
  explicit HttpHost(HttpHostSettings settings);
  ~HttpHost();
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free one) and returns the port bound.
  Result<int> Bind(int port);
  // With a secret of the run: a fresh one-time code for the page's start
  // address, which replaces the last one. From any thread.
  Result<std::string> IssueCode();
  // Serves until the wizard quits; the service must outlive the call.
  void Serve(wizard::Service& service);
  // The wizard's Quit: the host ends once the answer to "close" is out.
  void RequestStop();
  // Ends serving now, without waiting for an answer to "close": the window
  // is gone. The caller has waited for a running action first.
  void StopNow();

 private:
  std::optional<HttpResponse> check(const RequestHead& head) const;
  bool fromOwnOrigin(const RequestHead& head) const;
  std::optional<HttpResponse> authorise(const RequestHead& head) const;
  HttpResponse handle(const HttpRequest& req);
  HttpResponse route(const HttpRequest& req);
  HttpResponse exchange(const RequestHead& head);
  void answered(bool closing);

  HttpHostSettings settings_;
  HttpServer http_;
  wizard::Service* service_ = nullptr;
  std::string host_;    // the Host header every request must carry
  std::string origin_;  // the only Origin a request may name

  std::mutex codeMu_;
  std::optional<PageCode> code_;  // guarded by codeMu_

  std::mutex stopMu_;
  bool stopAsked_ = false;
  bool closeAnswered_ = false;
};

}  // namespace qm::shell
