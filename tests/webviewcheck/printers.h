// Readable failure messages for the runtime check's values.
#pragma once

#include <ostream>

#include "webviewcheck/webviewcheck.h"

namespace qm::webviewcheck {

// Prints hive then view, for example HKLM/64, so gtest failures name the registry place.
inline void PrintTo(const Place& place, std::ostream* out) {
  *out << (place.hive == Hive::currentUser ? "HKCU" : "HKLM") << (place.view == View::bits32 ? "/32" : "/64");
}

// Prints the text in quotes, or which way the value was unreadable.
inline void PrintTo(const Reading& reading, std::ostream* out) {
  if (reading) {
    *out << '"' << *reading << '"';
  } else {
    *out << (reading.error() == Unreadable::missing ? "missing" : "not a string");
  }
}

}  // namespace qm::webviewcheck
