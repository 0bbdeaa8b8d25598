/*
 * Serves the page's files and three JSON POST endpoints of a wizard service on the loopback
 * address. The constructor sets up workers, limits and routes; Bind then fixes the port and
 * records `host_`, and Serve hands over the service and blocks in the listen loop, so Bind must
 * come first. A pre-routing check turns away requests with the wrong Host, and API posts without
 * the marker header or a JSON body type, before any route runs. Stopping is shared between
 * RequestStop and answered under `stopMu_`, so the reply to "close" is written before the server
 * ends.
 */
#include "http.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>

namespace qm::preview {

namespace {

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
// Marks the answer to "close", after which the server ends.
constexpr const char* kQuitHeader = "X-Quellmark-Quit";

// The page's only sources are its own files; nothing else may load or frame it.
constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips only spaces and tabs at both ends, so " application/json " becomes "application/json".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Matches the path's suffix case-sensitively, so "app.JS" is served as application/octet-stream.
const char* contentType(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext; };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return kJson;
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(why + "\n", kPlain);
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

// Compares only the media type before the first ';', trimmed and lowercased, so "Application/JSON;
// charset=utf-8" passes and an empty header fails.
bool IsJson(std::string_view contentType) {
  const auto semi = contentType.find(';');
  return lower(trim(contentType.substr(0, semi))) == "application/json";
}

PreviewServer::PreviewServer(const AssetTree& frontend) : frontend_(frontend), http_(std::make_unique<httplib::Server>()) {
  // Enough workers that CancelScan finds one while Act holds another and
  // the browser keeps its connections open.
  http_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  http_->set_payload_max_length(kMaxBody);
  http_->set_keep_alive_timeout(2);
  routes();
}

PreviewServer::~PreviewServer() = default;

Result<int> PreviewServer::Bind(int port) {
  const std::string host(kLoopback);
  // Port 0 asks httplib for any free port and keeps the one returned, and a result not above zero
  // counts as failure. `host_` becomes the exact Host value the pre-routing check later demands.
  const bool bound = port == 0 ? (port = http_->bind_to_any_port(host)) > 0 : http_->bind_to_port(host, port);
  if (!bound) return fail(Error::plain("cannot listen on " + host + ":" + std::to_string(port)));
  host_ = host + ":" + std::to_string(port);
  return port;
}

// `service_` is set before listening so no handler sees it unset; this call blocks until the
// server stops.
void PreviewServer::Serve(wizard::Service& service) {
  service_ = &service;
  http_->listen_after_bind();
}

// Stops at once only if the close reply has already gone out; otherwise answered stops the server
// once it has.
void PreviewServer::RequestStop() {
  std::lock_guard lock(stopMu_);
  stopAsked_ = true;
  if (closeAnswered_) http_->stop();
}

// Called once a response is written. "close" quits the wizard from a task
// of its own; whichever of the two comes second stops the server, so the
// page always receives its view first.
void PreviewServer::answered(bool closing) {
  if (!closing) return;
  std::lock_guard lock(stopMu_);
  closeAnswered_ = true;
  if (stopAsked_) http_->stop();
}

void PreviewServer::routes() {
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // An exact match, so a request naming "localhost" or any other host is refused before any
    // route or header check.
    if (req.get_header_value("Host") != host_) {
      refuse(res, 403, "unknown host");
      return httplib::Server::HandlerResponse::Handled;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // Only API posts need the marker header and a JSON body type; file GETs pass straight to their
    // route.
    if (req.path.rfind("/api/", 0) == 0 && req.method == "POST") {
      if (req.get_header_value("X-Quellmark-Preview") != "1") {
        refuse(res, 403, "missing X-Quellmark-Preview: 1");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (!IsJson(req.get_header_value("Content-Type"))) {
        refuse(res, 415, "Content-Type must be application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The logger runs after each response is written, which makes it the point at which the "close"
  // view is known to have been sent.
  http_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    answered(req.path == "/api/Act" && res.has_header(kQuitHeader));
  });

  http_->Post("/api/Snapshot", [this](const httplib::Request& req, httplib::Response& res) {
    // The body only has to parse as JSON; its content is not read.
    if (!nlohmann::json::accept(req.body)) return refuse(res, 400, "malformed JSON");
    res.set_content(wizard::EncodeView(service_->Snapshot()), kJson);
  });

  http_->Post("/api/Act", [this](const httplib::Request& req, httplib::Response& res) {
    auto request = wizard::DecodeRequest(req.body);
    if (!request) return refuse(res, 400, "malformed request: " + request.error().text());
    const bool closing = request->Action == "close";
    res.set_content(wizard::EncodeView(service_->Act(*request)), kJson);
    if (closing) res.set_header(kQuitHeader, "1");
  });

  http_->Post("/api/CancelScan", [this](const httplib::Request& req, httplib::Response& res) {
    if (!nlohmann::json::accept(req.body)) return refuse(res, 400, "malformed JSON");
    service_->CancelScan();
    res.set_content("null", kJson);
  });

  // Any GET path is looked up in `frontend_`, with the empty path meaning index.html, and only
  // index.html carries the content policy.
  http_->Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::string path = req.matches[1];
    if (path.empty()) path = "index.html";
    auto file = frontend_.read(path);
    if (!file) return refuse(res, 404, "not found");
    if (path == "index.html") res.set_header("Content-Security-Policy", kPolicy);
    res.set_content(std::string(file->text()), contentType(path));
  });
}

}  // namespace qm::preview
