// The server's sockets on every system: a client that connects and then
// stops reading never holds a sending worker past its deadline, however
// much it was sent, and a client that reads gets every byte.
#include "shell/socket.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "connected_sockets.h"
#include "result_assert.h"

namespace qm::shell {
namespace {

using namespace std::chrono_literals;

TEST(Sockets, ASendToAClientThatStopsReadingEndsAtItsDeadline) {
  Connection c = Connect();
  ASSERT_TRUE(c.client && c.server);
  // Far more than the system buffers between the two ends.
  const std::string answer(64 << 20, 'x');
  auto sent = std::async(std::launch::async, [&] { return c.server.sendAll(answer, Socket::Clock::now() + 1s); });
  // A bound only on a worker that would otherwise hang the run: the client
  // gives up then, which ends any send.
  if (sent.wait_for(60s) != std::future_status::ready) {
    c.client.reset();
    ADD_FAILURE() << "the send outlived its deadline of one second by a minute";
  }
  const Status status = sent.get();
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().text(), "send: the peer took nothing in time");
}

TEST(Sockets, AClientThatReadsGetsEveryByte) {
  Connection c = Connect();
  ASSERT_TRUE(c.client && c.server);
  std::string answer(8 << 20, '\0');
  for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<char>('a' + i % 26);
  std::string got;
  std::thread reader([&] {
    char chunk[64 * 1024];
    while (got.size() < answer.size()) {
      auto ready = c.client.waitReadable(20s);
      if (!ready || !*ready) return;
      auto n = c.client.receive(chunk);
      if (!n || *n == 0) return;
      got.append(chunk, *n);
    }
  });
  EXPECT_OK(c.server.sendAll(answer, Socket::Clock::now() + 60s));
  reader.join();
  EXPECT_TRUE(got == answer) << got.size() << " of " << answer.size() << " bytes";
}

}  // namespace
}  // namespace qm::shell
