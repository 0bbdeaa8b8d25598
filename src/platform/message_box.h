// The system's modal message box. Shown only where a display exists; the
// caller has already written the text to standard error.
#pragma once

#include <string_view>

namespace qm::platform {

// Flag values and answers as the Windows message box defines them.
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kYesNo = 0x04;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

// Returns the button pressed, or 0 when no box could be shown.
int MessageBox(std::string_view text, std::string_view caption, unsigned flags);

}  // namespace qm::platform
