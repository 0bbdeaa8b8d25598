#include "shell/http_host.h"

#include <charconv>

#include "base/ascii.h"
#include "base/random.h"
#include "shell/files.h"
#include "wizard/bridge.h"

namespace qm::shell {
namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
// Marks the answer to "close", after which the host ends.
constexpr const char* kQuitHeader = "X-Quellmark-Quit";

// The page's only sources are its own files; nothing else may load or frame it.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The page's own paths that take a posted call: the bridge, and the
// page's life.
constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kAlivePath = "/window/alive";
constexpr std::string_view kGonePath = "/window/gone";
// Where the page trades its start address's code for the secret.
constexpr std::string_view kExchangePath = "/window/secret";
// Where the page fetches the report an answer handed it.
constexpr std::string_view kReportPath = "/window/report";
// Where the page of a window gets a fresh one-time code, kept for a reload.
constexpr std::string_view kCodePath = "/window/code";
// Where a browser looks for the icon of a page that names none.
constexpr std::string_view kIconPath = "/favicon.ico";

bool isCall(const RequestHead& head) {
  return head.method == "POST" && (head.path.starts_with(kApiPrefix) || head.path == kAlivePath ||
                                   head.path == kGonePath || head.path == kReportPath || head.path == kCodePath);
}

bool isExchange(const RequestHead& head) { return head.method == "POST" && head.path == kExchangePath; }

}  // namespace

Result<int> ParseListen(std::string_view text) {
  const auto colon = text.rfind(':');
  const std::string_view addr = colon == std::string_view::npos ? text : text.substr(0, colon);
  if (addr != kLoopback) {
    return fail(Error::plain("-listen must name 127.0.0.1 (the server serves the loopback address only), not \"" +
                             std::string(addr) + "\""));
  }
  if (colon == std::string_view::npos) return fail(Error::plain("-listen needs a port: 127.0.0.1:PORT"));
  const std::string_view digits = text.substr(colon + 1);
  int port = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
    return fail(Error::plain("-listen port must be a number from 0 to 65535, not \"" + std::string(digits) + "\""));
  }
  return port;
}

bool IsJson(std::string_view contentType) {
  const auto semi = contentType.find(';');
  return AsciiLowered(TrimOptionalSpace(contentType.substr(0, semi))) == "application/json";
}

HttpHost::HttpHost(HttpHostSettings settings)
    : settings_(std::move(settings)),
      // Enough workers that CancelScan finds one while Act holds another and
      // the browser keeps its connections open.
      http_({.maxHead = kMaxHead,
             .maxBody = kMaxBody,
             .headRead = kHeadReadLimit,
             .requestRead = kRequestReadLimit,
             .keepAlive = kKeepAliveLimit,
             .workers = 16}) {}

HttpHost::~HttpHost() = default;

Result<int> HttpHost::Bind(int port) {
  auto bound = QM_TRY(http_.Bind(port));
  host_ = std::string(kLoopback) + ":" + std::to_string(bound);
  origin_ = "http://" + host_;
  return bound;
}

Result<std::string> HttpHost::IssueCode() {
  if (!settings_.callValueIsSecret) return fail(Error::plain("a page code needs a secret of the run"));
  auto code = QM_TRY(PageCode::New(PageCode::Clock::now()));
  std::lock_guard lock(codeMu_);
  code_ = std::move(code);
  return code_->text();
}

void HttpHost::Serve(wizard::Service& service) {
  service_ = &service;
  const Status served = http_.Serve({
      .check = [this](const RequestHead& head) { return check(head); },
      .handle = [this](const HttpRequest& req) { return handle(req); },
      .answered = {},
  });
  ignore(served, "serving fails only when nothing was bound, which Bind has said");
}

void HttpHost::StopNow() { http_.Stop(); }

// The secret for the code of the start address, once. A code that was
// used or has aged is refused like a wrong one, and neither is repeated.
HttpResponse HttpHost::exchange(const RequestHead& head) {
  const auto offered = head.count(kCodeHeader) == 1 ? head.value(kCodeHeader) : std::nullopt;
  bool redeemed = false;
  if (offered) {
    std::lock_guard lock(codeMu_);
    redeemed = code_ && code_->redeem(*offered, PageCode::Clock::now());
  }
  if (!redeemed) return HttpResponse::plain(403, "missing, used, expired or wrong " + std::string(kCodeHeader));
  if (settings_.onPage) settings_.onPage(PageEvent::seen);
  // The secret is hex: it needs no escaping.
  HttpResponse res{.body = R"({"Secret":")" + settings_.callValue + R"("})"};
  res.set("Content-Type", kJson);
  return res;
}

// A reload of the page comes back without its start address's code: the
// page keeps a spare one, which replaces the last one issued and ages the same.
HttpResponse HttpHost::spareCode() {
  if (!settings_.callValueIsSecret) return HttpResponse::plain(404, "not found");
  auto code = IssueCode();
  if (!code) return HttpResponse::plain(500, code.error().text());
  HttpResponse res{.body = R"({"Code":")" + *code + R"("})"};
  res.set("Content-Type", kJson);
  return res;
}

std::optional<HttpResponse> HttpHost::check(const RequestHead& head) const {
  // Which Host counts would be up to the reader: two are no request.
  if (head.count("Host") > 1) return HttpResponse::plain(400, "more than one Host header");
  if (head.value("Host") != host_) return HttpResponse::plain(403, "unknown host");
  // A page of another origin may send requests here but never read the
  // answers; none of its calls is served. A request without Origin comes
  // from no page (an address typed in, a same-origin GET). The preview also
  // serves its files to pages of other origins (tests stand in for the
  // desktop window that way); a window's host serves its own page only.
  const bool fileRead = head.method == "GET" || head.method == "HEAD";
  if ((settings_.callValueIsSecret || !fileRead) && !fromOwnOrigin(head)) {
    return HttpResponse::plain(403, "unknown origin");
  }
  // Decoded, such a body could be any size; the limit holds only for bytes
  // counted by Content-Length.
  if (head.count("Transfer-Encoding") > 0) return HttpResponse::plain(411, "Transfer-Encoding is not accepted");
  if (head.count("Content-Encoding") > 0) return HttpResponse::plain(415, "Content-Encoding is not accepted");
  // A body is read only when its length is known up front.
  if (head.method != "GET" && head.method != "HEAD" && !head.contentLength) {
    return HttpResponse::plain(411, "Content-Length is required");
  }
  if (isCall(head)) return authorise(head);
  if (isExchange(head) && !IsJson(head.value("Content-Type").value_or(""))) {
    return HttpResponse::plain(415, "Content-Type must be application/json");
  }
  return std::nullopt;
}

bool HttpHost::fromOwnOrigin(const RequestHead& head) const {
  const std::size_t n = head.count("Origin");
  return n == 0 || (n == 1 && head.value("Origin") == origin_);
}

std::optional<HttpResponse> HttpHost::authorise(const RequestHead& head) const {
  const auto value = head.value(settings_.callHeader);
  const bool once = head.count(settings_.callHeader) == 1;
  if (settings_.callValueIsSecret) {
    // The value sent is never repeated, and the compare does not tell how
    // much of it was right.
    if (!once || !EqualInConstantTime(*value, settings_.callValue)) {
      return HttpResponse::plain(403, "missing or wrong " + settings_.callHeader);
    }
  } else if (!once || *value != settings_.callValue) {
    return HttpResponse::plain(403, "missing " + settings_.callHeader + ": " + settings_.callValue);
  }
  if (!IsJson(head.value("Content-Type").value_or(""))) {
    return HttpResponse::plain(415, "Content-Type must be application/json");
  }
  return std::nullopt;
}

HttpResponse HttpHost::handle(const HttpRequest& req) {
  HttpResponse res = route(req);
  res.set("Cache-Control", "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Referrer-Policy", "no-referrer");
  return res;
}

// A bridge call. The page gets its view first: the host ends once the
// answer to "close" is written, and the page closes its own window on
// kQuitHeader.
HttpResponse HttpHost::call(const HttpRequest& req) {
  const auto method = wizard::MethodNamed(std::string_view(req.head.path).substr(kApiPrefix.size()));
  if (!method) return HttpResponse::plain(404, "not found");
  std::optional<std::string> handed;  // the name of a report handed to the page
  wizard::ReportSaver save = settings_.saveReport;
  if (!save) {
    save = [this, &handed](const wizard::ReportFile& report) -> Result<wizard::SaveOutcome> {
      handed = report.Name;
      std::lock_guard lock(reportMu_);
      report_ = report;
      return wizard::SaveOutcome::downloaded;
    };
  }
  auto answer = wizard::CallPosted(*service_, *method, req.body, save);
  if (!answer) return HttpResponse::plain(400, answer.error().text());
  HttpResponse res{.body = std::move(answer->json)};
  res.set("Content-Type", kJson);
  if (handed) res.set(std::string(kReportHeader), *handed);
  if (answer->quits) {
    res.set(kQuitHeader, "1");
    res.afterSent = [this] { http_.Stop(); };
  }
  return res;
}

HttpResponse HttpHost::route(const HttpRequest& req) {
  const RequestHead& head = req.head;
  if (isCall(head)) {
    if (settings_.onPage) settings_.onPage(head.path == kGonePath ? PageEvent::gone : PageEvent::seen);
    if (head.path.starts_with(kApiPrefix)) return call(req);
    if (head.path == kReportPath) {
      std::lock_guard lock(reportMu_);
      if (!report_) return HttpResponse::plain(404, "no report was handed out");
      HttpResponse res{.body = report_->Bytes};
      res.set("Content-Type", kJson);
      return res;
    }
    if (head.path == kCodePath) return spareCode();
    return HttpResponse{.status = 204};
  }
  if (isExchange(head) && settings_.callValueIsSecret) return exchange(head);
  if (head.method != "GET" && head.method != "HEAD") return HttpResponse::plain(404, "not found");
  if (head.path == kIconPath && !settings_.icon.empty()) {
    HttpResponse res{.body = std::string(settings_.icon)};
    res.set("Content-Type", ContentTypeFor(kIconPath));
    return res;
  }
  const Served served = shell::Serve(*settings_.files, head.path);
  if (served.status != 200) return HttpResponse::plain(served.status, served.body.text());
  HttpResponse res{.body = std::string(served.body.text())};
  res.set("Content-Type", served.contentType);
  if (served.contentType.starts_with("text/html")) res.set("Content-Security-Policy", kPolicy);
  return res;
}

}  // namespace qm::shell
