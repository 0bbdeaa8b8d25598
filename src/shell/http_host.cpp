#include "shell/http_host.h"

#include <charconv>

#include "base/ascii.h"
#include "shell/files.h"
#include "shell/http_connection.h"
#include "wizard/bridge.h"

namespace qm::shell {

class HttpHost::Server final {
 public:
  // An idle connection is kept as long as the HTTP library's own default
  // (5 s): clients reuse a connection they think is open, and one closed
  // sooner under them ends their next request with a reset.
  BoundedServer http{kMaxHead, kRequestReadLimit, std::chrono::seconds(CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND)};
};

namespace {

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
// Marks the answer to "close", after which the host ends.
constexpr const char* kQuitHeader = "X-Quellmark-Quit";

// The page's only sources are its own files; nothing else may load or frame it.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", kPlain);
}

// A refusal sent before the body was read: the connection ends with it.
httplib::Server::HandlerResponse refuseUnread(httplib::Response& res, int status, const std::string& why) {
  refuse(res, status, why);
  res.set_header("Connection", "close");
  BoundedServer::DropConnection();
  return httplib::Server::HandlerResponse::Handled;
}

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
  return AsciiLowered(trim(contentType.substr(0, semi))) == "application/json";
}

HttpHost::HttpHost(HttpHostSettings settings) : settings_(std::move(settings)), http_(std::make_unique<Server>()) {
  // Enough workers that CancelScan finds one while Act holds another and
  // the browser keeps its connections open.
  http_->http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  http_->http.set_payload_max_length(kMaxBody);
  routes();
}

HttpHost::~HttpHost() = default;

Result<int> HttpHost::Bind(int port) {
  const std::string host(kLoopback);
  const bool bound = port == 0 ? (port = http_->http.bind_to_any_port(host)) > 0 : http_->http.bind_to_port(host, port);
  if (!bound) return fail(Error::plain("cannot listen on " + host + ":" + std::to_string(port)));
  host_ = host + ":" + std::to_string(port);
  return port;
}

void HttpHost::Serve(wizard::Service& service) {
  service_ = &service;
  http_->http.listen_after_bind();
}

void HttpHost::RequestStop() {
  std::lock_guard lock(stopMu_);
  stopAsked_ = true;
  if (closeAnswered_) http_->http.stop();
}

// Called once a response is written. "close" quits the wizard from a task
// of its own; whichever of the two comes second stops the server, so the
// page always receives its view first.
void HttpHost::answered(bool closing) {
  if (!closing) return;
  std::lock_guard lock(stopMu_);
  closeAnswered_ = true;
  if (stopAsked_) http_->http.stop();
}

void HttpHost::routes() {
  auto& http = http_->http;
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Which Host counts would be up to the reader: two are no request.
    if (req.get_header_value_count("Host") > 1) return refuseUnread(res, 400, "more than one Host header");
    if (req.get_header_value("Host") != host_) return refuseUnread(res, 403, "unknown host");
    // Decoded, such a body could be any size; the limit holds only for
    // bytes counted by Content-Length.
    if (req.has_header("Transfer-Encoding")) return refuseUnread(res, 411, "Transfer-Encoding is not accepted");
    if (req.has_header("Content-Encoding")) return refuseUnread(res, 415, "Content-Encoding is not accepted");
    // A body is read only when its length is known up front.
    if (req.method != "GET" && req.method != "HEAD" && !req.has_header("Content-Length")) {
      return refuseUnread(res, 411, "Content-Length is required");
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.path.rfind("/api/", 0) == 0 && req.method == "POST") {
      if (req.get_header_value(settings_.callHeader.c_str()) != settings_.callValue) {
        return refuseUnread(res, 403, "missing " + settings_.callHeader + ": " + settings_.callValue);
      }
      if (!IsJson(req.get_header_value("Content-Type"))) {
        return refuseUnread(res, 415, "Content-Type must be application/json");
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    answered(req.path.rfind("/api/", 0) == 0 && res.has_header(kQuitHeader));
  });

  http.Post("/api/([A-Za-z]+)", [this](const httplib::Request& req, httplib::Response& res) {
    const auto method = wizard::MethodNamed(req.matches[1].str());
    if (!method) return refuse(res, 404, "not found");
    auto answer = wizard::CallPosted(*service_, *method, req.body);
    if (!answer) return refuse(res, 400, answer.error().text());
    res.set_content(answer->json, kJson);
    if (answer->quits) res.set_header(kQuitHeader, "1");
  });

  http.Get("/.*", [this](const httplib::Request& req, httplib::Response& res) {
    const Served served = shell::Serve(*settings_.files, req.path);
    if (served.status != 200) return refuse(res, served.status, std::string(served.body.text()));
    if (served.contentType.starts_with("text/html")) res.set_header("Content-Security-Policy", kPolicy);
    res.set_content(std::string(served.body.text()), served.contentType.c_str());
  });
}

}  // namespace qm::shell
