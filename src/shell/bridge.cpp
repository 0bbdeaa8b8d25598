/*
 * Serves the page's files and runtime module and carries page calls to the wizard. A posted text
 * goes through ParseMessage, then either to the shell's window operations or to CallService, whose
 * JSON text answer resolves the runtime's call promise. LanguageTags separately turns locale names
 * into tags.
 */
#include "shell/bridge.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qm::shell {
namespace {

// Window operations return the raw postMessage promise, while call parses the reply as JSON,
// matching the JSON text CallService returns.
constexpr std::string_view kRuntime = R"JS(// The desktop window's page runtime: calls to the wizard and the window
// operations, carried by the shell's script message handler.
const handler = window.webkit.messageHandlers.quellmark;

function send(name, args) {
  return handler.postMessage(JSON.stringify({ name, args }));
}

export async function call(name, ...args) {
  return JSON.parse(await send(name, args));
}

export const currentWindow = Object.freeze({
  minimise: () => send("window.minimise", []),
  toggleMaximise: () => send("window.toggleMaximise", []),
  close: () => send("window.close", []),
  startDrag: () => send("window.startDrag", []),
});
)JS";

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  // Matching is by exact, case-sensitive suffix in table order: "INDEX.HTML" falls through to
  // application/octet-stream.
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& t : kTypes) {
    if (EndsWith(path, t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

std::string_view RuntimeModule() { return kRuntime; }

Served Serve(const AssetTree& files, std::string_view path) {
  // Checked before the tree, so a tree file at this path is never served.
  if (path == kRuntimePath) {
    return {200, ContentTypeFor(path),
            Blob::Static({reinterpret_cast<const std::uint8_t*>(kRuntime.data()), kRuntime.size()})};
  }
  std::string name(path);
  if (name.empty() || name == "/") name = "/index.html";
  // Tree paths are relative; a path that climbs out is simply not there.
  const bool climbs =
      name.find("/../") != std::string::npos || EndsWith(name, "/..") || name.find("//") != std::string::npos;
  // A name not starting with "/" is also a 404; the slash is stripped, so "/app/main.js" reads
  // "app/main.js" from the tree.
  if (!climbs && name.front() == '/') {
    if (auto blob = files.read(std::string_view(name).substr(1))) return {200, ContentTypeFor(name), std::move(*blob)};
  }
  return {404, "text/plain; charset=utf-8", Blob::Own(std::string_view("not found"))};
}

Result<Message> ParseMessage(std::string_view text) {
  // With exceptions off, malformed text gives a discarded value instead of throwing.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail(Error::plain("bridge: message is not a JSON object"));
  const auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return fail(Error::plain("bridge: message without a name"));
  // Absent args default to "[]"; present ones are re-serialised by dump, so CallService always
  // parses an array.
  Message m{name->get<std::string>(), "[]"};
  if (const auto args = j.find("args"); args != j.end()) {
    if (!args->is_array()) return fail(Error::plain("bridge: arguments are not a list"));
    m.args = args->dump();
  }
  return m;
}

bool IsWindowOperation(const Message& m) { return m.name.starts_with("window."); }

Result<std::string> CallService(wizard::Service& service, const Message& m) {
  // A "window." name reaching here is an unknown method.
  if (!m.name.starts_with(kServicePrefix)) return fail(Error::plain("bridge: unknown method " + m.name));
  const std::string_view method = std::string_view(m.name).substr(kServicePrefix.size());
  const auto args = nlohmann::json::parse(m.args, nullptr, false);
  if (args.is_discarded() || !args.is_array()) return fail(Error::plain("bridge: arguments are not a list"));
  // Arity is exact: Snapshot or CancelScan with any argument, or Act with zero or two, ends in the
  // "wrong call" error.
  if (method == "Snapshot" && args.empty()) return wizard::EncodeView(service.Snapshot());
  if (method == "CancelScan" && args.empty()) {
    service.CancelScan();
    return std::string("null");
  }
  if (method == "Act" && args.size() == 1) {
    // The single argument is dumped back to text because DecodeRequest reads JSON text.
    auto request = wizard::DecodeRequest(args[0].dump());
    if (!request) return fail(Error::wrap("bridge: ", request.error()));
    return wizard::EncodeView(service.Act(*request));
  }
  return fail(Error::plain("bridge: wrong call of " + m.name));
}

std::vector<std::string> LanguageTags(const std::vector<std::string>& names) {
  std::vector<std::string> tags;
  for (const auto& n : names) {
    // Names with an encoding or modifier are skipped, not trimmed: "en_US.UTF-8" and "de_DE@euro"
    // add nothing, while "zh_CN" becomes "zh-CN".
    if (n.empty() || n == "C" || n == "POSIX" || n.starts_with("C.") || n.find_first_of(".@") != std::string::npos)
      continue;
    std::string tag = n;
    std::replace(tag.begin(), tag.end(), '_', '-');
    // A repeated tag keeps its first, most wanted position.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace qm::shell
