/*
 * Maps a request path to a file of the asset tree and its Content-Type. Serve turns "/" into
 * "/index.html", drops the leading slash for the tree lookup, and answers anything unreadable with
 * a plain-text 404.
 */
#include "shell/files.h"

namespace qm::shell {
namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string ContentTypeFor(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& t : kTypes) {
    // The first matching suffix wins, and the match is case-sensitive, so "LOGO.PNG" falls through
    // to octet-stream.
    if (EndsWith(path, t.ext)) return std::string(t.type);
  }
  return "application/octet-stream";
}

Served Serve(const AssetTree& files, std::string_view path) {
  std::string name(path);
  if (name.empty() || name == "/") name = "/index.html";
  // Tree paths are relative; a path that climbs out is simply not there.
  const bool climbs =
      name.find("/../") != std::string::npos || EndsWith(name, "/..") || name.find("//") != std::string::npos;
  if (!climbs && name.front() == '/') {
    // "/app.js" is read from the tree as "app.js".
    if (auto blob = files.read(std::string_view(name).substr(1))) return {200, ContentTypeFor(name), std::move(*blob)};
  }
  return {404, "text/plain; charset=utf-8", Blob::Own(std::string_view("not found"))};
}

}  // namespace qm::shell
