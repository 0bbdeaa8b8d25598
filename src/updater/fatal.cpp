/*
 * Reports a start-up failure on standard error and in a message box, then ends the process at
 * once.
 */
#include "updater/fatal.h"

#include <unistd.h>

#include <cstdio>

#include "platform/message_box.h"

namespace qm::updater {

[[noreturn]] void fatal(const Error& error) { fatal(error, "Quellmark", error.text()); }

[[noreturn]] void fatal(const Error& error, const std::string& title, const std::string& text) {
  const std::string line = error.text();
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  // _exit does not flush stdio buffers, hence this flush.
  std::fflush(stderr);
  platform::MessageBox(text, title, platform::kIconError);
  _exit(1);
}

}  // namespace qm::updater
