// Winsock sockets are blocking unless told otherwise; the server's are
// not, so that no call on them waits beyond what its poll allowed: a read
// with nothing there, or a send larger than the room left, answers at once
// (WSAEWOULDBLOCK, or a part sent).
#include <winsock2.h>

#include <future>
#include <string>

#include "connected_sockets.h"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;

// Runs `call` on its own thread; a call still blocked after a minute is a
// failure, and closing the connection's ends lets it go.
template <typename Call>
int Answer(Connection& c, Call call) {
  auto answer = std::async(std::launch::async, call);
  if (answer.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the call still waits after a minute";
    c.client.reset();
    c.server.reset();
  }
  return answer.get();
}

TEST(SocketsOnWindows, NoCallWaitsForThePeer) {
  Connection c = Connect();
  ASSERT_TRUE(c.client && c.server);
  for (const Socket* end : {&c.server, &c.client}) {
    SCOPED_TRACE(end == &c.server ? "the accepted socket" : "the connected socket");
    const SOCKET s = static_cast<SOCKET>(end->handle());
    const int read = Answer(c, [s] {
      char byte = 0;
      return ::recv(s, &byte, 1, 0) == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    });
    EXPECT_EQ(read, WSAEWOULDBLOCK) << "a read with nothing there";
  }
  const std::string big(64 << 20, 'x');
  const SOCKET server = static_cast<SOCKET>(c.server.handle());
  const int sent = Answer(c, [server, &big] { return ::send(server, big.data(), static_cast<int>(big.size()), 0); });
  EXPECT_LT(sent, static_cast<int>(big.size())) << "a send larger than the room left";
}

}  // namespace
}  // namespace qm::shell
