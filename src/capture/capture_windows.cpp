/*
 * Fails every capture with kUnavailable and writes no file.
 */
#include "capture/capture.h"

namespace qm::capture {

Status Save(shell::Window&, const std::string&) { return fail(Error::plain(kUnavailable)); }

}  // namespace qm::capture
