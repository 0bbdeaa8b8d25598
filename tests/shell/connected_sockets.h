// Two ends of one loopback connection as the server has them: the client
// that connected and the server's accepted socket, with their listener.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "result_assert.h"
#include "shell/socket.h"

namespace qm::shell {

struct Connection {
  Listener listener;
  Socket client, server;
};

inline Connection Connect() {
  auto listener = Listener::open(0);
  EXPECT_OK(listener);
  auto client = ConnectLoopback(listener->port());
  EXPECT_OK(client);
  auto server = listener->accept(std::chrono::seconds(20));
  EXPECT_TRUE(server.has_value() && *server);
  return {std::move(*listener), std::move(*client), std::move(*server)};
}

}  // namespace qm::shell
