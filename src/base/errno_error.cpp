// A system error made from an errno value: the one place that reads which
// numbers mean "does not exist" and "already exists".
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace qm {

Error Error::fromErrno(int code, std::string_view op, std::string_view path) {
  const SysMeaning meaning = code == ENOENT   ? SysMeaning::not_found
                             : code == EEXIST ? SysMeaning::exists
                                              : SysMeaning::other;
  return system(code, OpText(op, path, std::strerror(code)), SysDomain::posix, meaning);
}

}  // namespace qm
