#include "updater/fatal.h"

#include <unistd.h>

#include <cstdio>

#include "platform/message_box.h"

namespace qm::updater {

[[noreturn]] void fatal(const Error& error) {
  const std::string text = error.text();
  std::fputs(text.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  platform::MessageBox(text, "Quellmark", platform::kIconError);
  _exit(1);
}

}  // namespace qm::updater
