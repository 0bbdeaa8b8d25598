#include "platform/notice.h"

namespace qm::platform {

// The Linux window cannot be closed while a step runs, so no start waits
// for another updater: there is nothing to show.
struct Notice::Shown {};

Notice Notice::Show(std::string_view, std::string_view) { return {}; }
Notice::Notice() = default;
Notice::Notice(Notice&&) noexcept = default;
Notice& Notice::operator=(Notice&&) noexcept = default;
Notice::~Notice() = default;

}  // namespace qm::platform
