// A system error made from an errno value: the one place that reads which
// numbers mean "does not exist", "already exists", a failing, read-only or
// vanished device.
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
  SysMeaning meaning = SysMeaning::other;
  switch (code) {
    case ENOENT: meaning = SysMeaning::not_found; break;
    case EEXIST: meaning = SysMeaning::exists; break;
    case EIO: meaning = SysMeaning::device_failed; break;
#ifdef EUCLEAN  // Linux: the file system found itself damaged
    case EUCLEAN: meaning = SysMeaning::device_failed; break;
#endif
    case EROFS: meaning = SysMeaning::read_only; break;
    case ENODEV:
    case ENXIO: meaning = SysMeaning::device_gone; break;
#ifdef ENOMEDIUM
    case ENOMEDIUM: meaning = SysMeaning::device_gone; break;
#endif
    default: break;
  }
  return system(code, std::move(text), SysDomain::posix, meaning);
}

}  // namespace qm
