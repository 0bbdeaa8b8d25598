/*
 * Writes text byte for byte, with no conversion, to standard output or standard error.
 */
#include <cstdio>

#include "updater/run_window.h"

namespace qm::updater {

void WriteOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void WriteErr(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace qm::updater
