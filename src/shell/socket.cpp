// What the sockets offer on every system, built on the per-OS parts.
#include "shell/socket.h"
#include "base/random.h"

namespace qm::shell {

Result<std::pair<Socket, Socket>> LoopbackPair() {
  auto listener = QM_TRY(Listener::open(0));
  auto ours = QM_TRY(ConnectLoopback(listener.port()));
  auto theirs = listener.accept(std::chrono::seconds(5));
  if (!theirs) return fail(theirs.error());
  if (!*theirs) return fail(Error::plain("a socket pair: the connection did not come"));
  // Another program may have connected to the port first: the token tells.
  auto token = QM_TRY(RandomHex(16));
  if (auto sent = ours.sendAll(token, Socket::Clock::now() + std::chrono::seconds(5)); !sent) {
    return fail(sent.error());
  }
  std::string got;
  char chunk[64];
  while (got.size() < token.size()) {
    auto ready = QM_TRY(theirs->waitReadable(std::chrono::seconds(5)));
    auto n = ready ? theirs->receive(chunk) : Result<std::size_t>(0);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    got.append(chunk, *n);
  }
  if (got != token) return fail(Error::plain("a socket pair: another connection came first"));
  return std::pair<Socket, Socket>(std::move(ours), std::move(*theirs));
}

}  // namespace qm::shell
