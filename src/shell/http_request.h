// The head of an HTTP/1.1 request, read strictly: anything a reader could
// take two ways is refused rather than guessed at, so that no proxy or
// client can make one request look like another (request smuggling).
//
// - Lines end in CRLF; a bare LF or CR is refused (400).
// - Header names compare without regard to case; repeated headers are all
//   kept in order; a folded line (obs-fold) is refused.
// - Content-Length: once, digits only; a value too large to hold is 413.
// - Only HTTP/1.0 and HTTP/1.1; the target is a path ("/..."), nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

struct HeaderField {
  std::string name;
  std::string value;
};

// A refusal: the status to answer and a short plain reason.
struct HttpRefusal {
  int status = 400;
  std::string why;
};

struct RequestHead {
  std::string method;
  std::string target;  // as sent: the path and any query
  std::string path;    // the target's path, percent-escapes decoded
  int minorVersion = 1;
  std::vector<HeaderField> headers;
  std::optional<std::uint64_t> contentLength;

  // How many times the header `name` came.
  std::size_t count(std::string_view name) const;
  // The first value of `name`, or none.
  std::optional<std::string_view> value(std::string_view name) const;
  // Whether the client wants the connection kept after the answer.
  bool keepAlive() const;
};

// Where the head ends in `bytes`: the length up to and including the blank
// line, none while it is not all there, or a refusal as soon as the bytes
// already cannot be a head (a bare LF or CR).
std::expected<std::optional<std::size_t>, HttpRefusal> FindHeadEnd(std::string_view bytes);

// `s` without HTTP's optional white space (spaces and tabs) at either end.
std::string_view TrimOptionalSpace(std::string_view s);

// Parses a whole head, up to and including its blank line.
std::expected<RequestHead, HttpRefusal> ParseRequestHead(std::string_view head);

}  // namespace qm::shell
