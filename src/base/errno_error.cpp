// A system error made from an errno value: the one place that reads which
// numbers mean "does not exist" and "already exists".
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace qm {

Error Error::fromErrno(int code, std::string_view op, std::string_view path) {
  std::string text(op);
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += std::strerror(code);
  const SysMeaning meaning = code == ENOENT   ? SysMeaning::not_found
                             : code == EEXIST ? SysMeaning::exists
                                              : SysMeaning::other;
  return system(code, std::move(text), SysDomain::posix, meaning);
}

}  // namespace qm
