// Reading a request's head: what is taken, and what is refused with which
// status, one row per way a head can be wrong.
#include "shell/http_request.h"

#include <gtest/gtest.h>

#include "base/ascii.h"
#include "result_assert.h"

namespace qm::shell {
namespace {

// One table row: a label that also becomes the test's name, a head, and the status its refusal
// must carry.
struct Refused {
  const char* what;
  std::string head;
  int status;
};
// Prints only the label, so a failing row is named in the output instead of its raw bytes.
void PrintTo(const Refused& r, std::ostream* os) { *os << r.what; }

class RefusedHeads : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedHeads, AreRefused) {
  // Each row's head is complete or cut short on purpose, and must be refused with the row's
  // status.
  const auto parsed = ParseRequestHead(GetParam().head);
  ASSERT_FALSE(parsed.has_value()) << GetParam().what;
  EXPECT_EQ(parsed.error().status, GetParam().status) << GetParam().what << ": " << parsed.error().why;
}

using namespace std::string_literals;

// A valid Host line, for building heads whose only fault lies elsewhere.
const std::string kHost = "Host: 127.0.0.1:8000\r\n";

// Most faults give 400. An unsupported version gives 505, and a well-formed Content-Length of 2^64
// gives 413, while 2^64−1 is accepted below. A repeated Content-Length is refused even when both
// copies agree.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedHeads,
    ::testing::Values(
        Refused{"empty request line", "\r\n\r\n", 400},
        Refused{"a leading empty line", "\r\nGET / HTTP/1.1\r\n\r\n", 400}, Refused{"no version", "GET /\r\n\r\n", 400},
        Refused{"two spaces", "GET  / HTTP/1.1\r\n\r\n", 400},
        Refused{"a trailing space", "GET / HTTP/1.1 \r\n\r\n", 400},
        Refused{"a tab for a space", "GET\t/ HTTP/1.1\r\n\r\n", 400},
        Refused{"a method that is no token", "GE(T / HTTP/1.1\r\n\r\n", 400},
        Refused{"an absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n\r\n", 400},
        Refused{"an asterisk target", "OPTIONS * HTTP/1.1\r\n\r\n", 400},
        Refused{"a control byte in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
        Refused{"a byte over 0x7F in the target", "GET /\xC3\xA4 HTTP/1.1\r\n\r\n", 400},
        Refused{"a bad percent-escape", "GET /%zz HTTP/1.1\r\n\r\n", 400},
        Refused{"a cut percent-escape", "GET /a%2 HTTP/1.1\r\n\r\n", 400},
        Refused{"an escaped NUL", "GET /a%00b HTTP/1.1\r\n\r\n", 400},
        Refused{"lower-case version", "GET / http/1.1\r\n\r\n", 400},
        Refused{"a version of letters", "GET / HTTP/x.y\r\n\r\n", 400},
        Refused{"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505}, Refused{"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", 505},
        Refused{"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", 505},
        Refused{"bare LF line ends", "GET / HTTP/1.1\n" + kHost.substr(0, kHost.size() - 2) + "\n\n", 400},
        Refused{"a bare LF in a header", "GET / HTTP/1.1\r\n" + kHost + "X-A: 1\nX-B: 2\r\n\r\n", 400},
        Refused{"a bare CR in a header", "GET / HTTP/1.1\r\n" + kHost + "X-A: 1\rX-B: 2\r\n\r\n", 400},
        Refused{"a folded header", "GET / HTTP/1.1\r\n" + kHost + "X-A: 1\r\n  more\r\n\r\n", 400},
        Refused{"a folded header with a tab", "GET / HTTP/1.1\r\n" + kHost + "X-A: 1\r\n\tmore\r\n\r\n", 400},
        Refused{"a space before the colon", "GET / HTTP/1.1\r\nHost : 127.0.0.1:8000\r\n\r\n", 400},
        Refused{"a header without a colon", "GET / HTTP/1.1\r\n" + kHost + "X-A\r\n\r\n", 400},
        Refused{"a header without a name", "GET / HTTP/1.1\r\n: 1\r\n\r\n", 400},
        Refused{"a NUL in a value", "GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n"s, 400},
        Refused{"a DEL in a value", "GET / HTTP/1.1\r\nX-A: a\x7F\r\n\r\n", 400},
        Refused{"two Content-Lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n",
                400},
        Refused{"two equal Content-Lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n", 400},
        Refused{"a Content-Length list", "POST / HTTP/1.1\r\nContent-Length: 2, 2\r\n\r\n", 400},
        Refused{"a negative Content-Length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        Refused{"a signed Content-Length", "POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\n", 400},
        Refused{"a hex Content-Length", "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", 400},
        Refused{"an empty Content-Length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        Refused{"a Content-Length past 64 bits", "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
                413},
        Refused{"a head that does not end", "GET / HTTP/1.1\r\n" + kHost, 400},
        Refused{"bytes after the blank line", "GET / HTTP/1.1\r\n\r\nX", 400}),
    [](const ::testing::TestParamInfo<Refused>& row) {
      // Makes each label a valid test name by turning every character other than an ASCII letter
      // or digit into an underscore, so "two spaces" becomes two_spaces.
      std::string name = row.param.what;
      for (char& c : name) c = IsAsciiLetter(c) || (c >= '0' && c <= '9') ? c : '_';
      return name;
    });

TEST(RequestHeads, ReadsLineHeadersAndLength) {
  // Names match in any case, and the spaces around a Content-Length value are dropped.
  // 18446744073709551615, the largest 64-bit value, is accepted.
  const auto parsed = ParseRequestHead(
      "POST /api/Act?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8000\r\ncontent-length:  18446744073709551615 \r\n"
      "X-Twice: a\r\nx-twice:b\r\nX-Empty:\r\n\r\n");
  ASSERT_OK(parsed) << parsed.error().why;
  EXPECT_EQ(parsed->method, "POST");
  EXPECT_EQ(parsed->target, "/api/Act?x=1");
  // path drops the query string that target keeps.
  EXPECT_EQ(parsed->path, "/api/Act");
  EXPECT_EQ(parsed->minorVersion, 1);
  EXPECT_EQ(parsed->contentLength, 18446744073709551615ULL);
  // Names compare without case; repeated headers are all there, in order.
  EXPECT_EQ(parsed->value("HOST"), "127.0.0.1:8000");
  EXPECT_EQ(parsed->count("X-TWICE"), 2u);
  EXPECT_EQ(parsed->value("x-Twice"), "a");
  EXPECT_EQ(parsed->value("X-Empty"), "");
  EXPECT_EQ(parsed->value("Origin"), std::nullopt);
}

TEST(RequestHeads, DecodesThePath) {
  // Escapes decode in either case, so %2e and %2E both become a dot and the path is /../a b; the
  // dots are kept, not resolved.
  const auto parsed = ParseRequestHead("GET /%2e%2E/a%20b HTTP/1.1\r\n\r\n");
  ASSERT_OK(parsed) << parsed.error().why;
  EXPECT_EQ(parsed->path, "/../a b");
  // A head without Content-Length reports none, which is distinct from zero.
  EXPECT_EQ(parsed->contentLength, std::nullopt);
}

// HTTP/1.1 keeps the connection unless a Connection header lists close, in any case, among other
// tokens or in a later header. HTTP/1.0 closes unless keep-alive is asked for.
TEST(RequestHeads, KeepAliveByVersionAndConnection) {
  const struct {
    const char* head;
    bool keep;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseRequestHead(c.head);
    ASSERT_OK(parsed) << c.head;
    EXPECT_EQ(parsed->keepAlive(), c.keep) << c.head;
  }
}

TEST(RequestHeads, EndIsFoundOnlyAtABlankLine) {
  // FindHeadEnd gives an error for a malformed head, otherwise an optional end offset; this helper
  // fails on the error and returns the offset or none.
  const auto end = [](std::string_view bytes) -> std::optional<std::size_t> {
    const auto found = FindHeadEnd(bytes);
    EXPECT_OK(found) << bytes;
    return found.value_or(std::nullopt);
  };
  EXPECT_EQ(end("GET / HTTP/1.1\r\nHost: x\r\n"), std::nullopt);
  EXPECT_EQ(end("GET / HTTP/1.1\r"), std::nullopt);  // the LF may still come
  // 18 is the 14-byte request line plus the four bytes of CR LF CR LF; the body after it is not
  // counted.
  EXPECT_EQ(end("GET / HTTP/1.1\r\n\r\nbody"), 18u);
  // A bare LF is refused at once, not waited on until the deadline.
  const auto bare = FindHeadEnd("GET / HTTP/1.1\n");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().status, 400);
}

}  // namespace
}  // namespace qm::shell
