/*
 * Reads an HTTP request head strictly, turning each malformed case into a refusal that carries the
 * status to answer. FindHeadEnd checks line endings and finds the blank line. ParseRequestHead
 * runs it again to require exactly one complete head, then splits the head into CRLF lines. The
 * first line goes to parseRequestLine and each later line to parseHeaderLine. Content-Length is
 * checked last, once every header has been collected. RequestHead's lookups compare names without
 * regard to case.
 */
#include "shell/http_request.h"

#include <limits>

#include "base/ascii.h"

namespace qm::shell {
namespace {

// std::unexpected<HttpRefusal> converts to any std::expected<T, HttpRefusal>, so this one helper
// serves every parser here, whatever its value type.
std::unexpected<HttpRefusal> refuse(int status, std::string why) {
  return std::unexpected(HttpRefusal{status, std::move(why)});
}

// Letters, digits and the listed punctuation are allowed; space, colon, quotes, brackets and other
// separators are not.
bool isTokenChar(char c) {
  if (IsAsciiLetter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  // An empty string is not a token, so an empty method or a line such as ": x" with an empty
  // header name is refused.
  if (s.empty()) return false;
  for (const char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Visible ASCII, space, tab and bytes over 0x7F; no other control byte.
bool isFieldValue(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // CR and LF cannot reach here, because lines are already split at CRLF; NUL, other control
    // bytes and DEL are refused.
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// Returns 0 to 15, or -1 for any other character; "%2f" and "%2F" decode alike because letters are
// lowered first.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char l = AsciiLower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// Drops everything from the first '?' and decodes %XX escapes; "/a%20b?x=1" becomes "/a b".
std::expected<std::string, HttpRefusal> decodePath(std::string_view target) {
  const std::string_view raw = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // Both hex digits must be present: in "/%4" (size 3, i = 1), 3 < 3 fails and the escape is
    // refused, while "/%41" (size 4) passes.
    const int hi = i + 2 < raw.size() ? hexDigit(raw[i + 1]) : -1;
    const int lo = i + 2 < raw.size() ? hexDigit(raw[i + 2]) : -1;
    if (hi < 0 || lo < 0) return refuse(400, "bad percent-escape in the path");
    const char c = static_cast<char>(hi * 16 + lo);
    // A decoded NUL ("%00") is refused, like a malformed escape.
    if (c == '\0') return refuse(400, "bad percent-escape in the path");
    out += c;
    i += 2;
  }
  return out;
}

std::expected<void, HttpRefusal> parseRequestLine(std::string_view line, RequestHead& head) {
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // The line must be exactly three fields separated by single spaces. A third space is refused;
  // "GET  / HTTP/1.1" puts sp2 right after sp1 and leaves an empty target.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return refuse(400, "malformed request line");
  }
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!isToken(method)) return refuse(400, "malformed method");
  if (target.empty() || target.front() != '/') return refuse(400, "the target must be a path");
  for (const char c : target) {
    // Bytes over 0x7F are refused either way: with a signed char they are negative and fail the
    // first test, with an unsigned char they fail the second.
    if (c <= 0x20 || c >= 0x7F) return refuse(400, "malformed target");
  }
  // The shape must be exactly "HTTP/d.d", eight characters.
  if (version.size() != 8 || !version.starts_with("HTTP/") || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return refuse(400, "malformed HTTP version");
  }
  // "HTTP/x.1" was already a 400, but a well-formed "HTTP/2.0" or "HTTP/1.2" is answered 505.
  if (version[5] != '1' || version[7] > '1') return refuse(505, "only HTTP/1.0 and HTTP/1.1 are served");
  auto path = decodePath(target);
  if (!path) return std::unexpected(path.error());
  head.method = method;
  head.target = target;
  head.path = std::move(*path);
  // keepAlive uses this to choose the default when no Connection option is given.
  head.minorVersion = version[7] - '0';
  return {};
}

std::expected<void, HttpRefusal> parseHeaderLine(std::string_view line, RequestHead& head) {
  // front() cannot be empty here because ParseRequestHead refuses empty lines; leading white space
  // marks a continuation of the previous line.
  if (line.front() == ' ' || line.front() == '\t') return refuse(400, "folded header lines are not accepted");
  const auto colon = line.find(':');
  // A space is not a token character, so "Host : x" is refused.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return refuse(400, "malformed header line");
  const std::string_view value = TrimOptionalSpace(line.substr(colon + 1));
  if (!isFieldValue(value)) return refuse(400, "malformed header value");
  head.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return {};
}

std::expected<void, HttpRefusal> parseContentLength(RequestHead& head) {
  // Duplicates are refused even when they agree, because an exact repeat is still counted.
  const std::size_t n = head.count("Content-Length");
  if (n == 0) return {};
  if (n > 1) return refuse(400, "more than one Content-Length");
  const std::string_view digits = *head.value("Content-Length");
  if (digits.empty()) return refuse(400, "malformed Content-Length");
  std::uint64_t length = 0;
  for (const char c : digits) {
    // Signs, spaces and any other non-digit are refused, while leading zeros pass: "007" gives 7.
    if (c < '0' || c > '9') return refuse(400, "malformed Content-Length");
    const auto d = static_cast<std::uint64_t>(c - '0');
    // length * 10 + d stays within the maximum exactly when length <= (max - d) / 10; a longer
    // value is answered 413, not 400.
    if (length > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return refuse(413, "body too large");
    length = length * 10 + d;
  }
  head.contentLength = length;
  return {};
}

}  // namespace

std::string_view TrimOptionalSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::size_t RequestHead::count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& h : headers) n += AsciiEqualFold(h.name, name) ? 1u : 0u;
  return n;
}

std::optional<std::string_view> RequestHead::value(std::string_view name) const {
  for (const auto& h : headers) {
    // Returns the first match only; callers that must reject repeats use count first.
    if (AsciiEqualFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Options from every Connection header count, and "close" anywhere wins: "keep-alive, close" gives
// false. Otherwise HTTP/1.1 keeps the connection by default, while HTTP/1.0 keeps it only when
// "keep-alive" is given.
bool RequestHead::keepAlive() const {
  bool close = false, keep = false;
  for (const auto& h : headers) {
    if (!AsciiEqualFold(h.name, "Connection")) continue;
    std::string_view list = h.value;
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string_view option = TrimOptionalSpace(list.substr(0, comma));
      close = close || AsciiEqualFold(option, "close");
      keep = keep || AsciiEqualFold(option, "keep-alive");
      // Empty options, as in "a,,b", trim to empty and match nothing.
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  if (close) return false;
  return minorVersion >= 1 || keep;
}

std::expected<std::optional<std::size_t>, HttpRefusal> FindHeadEnd(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return refuse(400, "a line ends in LF without CR");
    // A CR as the very last byte is not refused yet, because its LF may still arrive.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') return refuse(400, "a CR without LF");
    // Returns the length including the blank line: "GET / HTTP/1.1\r\n\r\n" ends at i = 17 and
    // gives 18.
    if (bytes[i] == '\n' && i >= 3 && bytes.substr(i - 3, 4) == "\r\n\r\n") return i + 1;
  }
  return std::nullopt;
}

std::expected<RequestHead, HttpRefusal> ParseRequestHead(std::string_view head) {
  auto end = FindHeadEnd(head);
  if (!end) return std::unexpected(end.error());
  // The bytes must end exactly at the blank line: a partial head, or any byte after it such as
  // body data, is refused.
  if (!*end || **end != head.size()) return refuse(400, "malformed request head");
  // Once the final CRLF is removed, every remaining line still ends in CRLF, so the search below
  // always finds one.
  head.remove_suffix(2);  // the blank line; each line below ends in CRLF
  RequestHead parsed;
  bool first = true;
  while (!head.empty()) {
    const auto eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol + 2);
    // An empty line can only come first here, as in a head that starts with CRLF or that is just
    // "\r\n\r\n"; it is refused, not skipped.
    if (line.empty()) return refuse(400, "malformed request line");
    auto ok = first ? parseRequestLine(line, parsed) : parseHeaderLine(line, parsed);
    if (!ok) return std::unexpected(ok.error());
    first = false;
  }
  if (auto ok = parseContentLength(parsed); !ok) return std::unexpected(ok.error());
  return parsed;
}

}  // namespace qm::shell
