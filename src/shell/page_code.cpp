/*
 * Makes a random one-time code and honours it only once, and only within kLifetime of its making.
 */
#include "shell/page_code.h"

#include "base/random.h"

namespace qm::shell {

Result<PageCode> PageCode::New(Clock::time_point now) {
  auto text = RandomHex(32);
  if (!text) return fail(Error::wrap("the page's code: ", text.error()));
  return PageCode(std::move(*text), now);
}

bool PageCode::redeem(std::string_view offered, Clock::time_point now) {
  // A wrong code returns before used_ is set.
  if (used_ || !EqualInConstantTime(offered, text_)) return false;
  if (now - made_ > kLifetime || now < made_) return false;
  used_ = true;
  return true;
}

}  // namespace qm::shell
