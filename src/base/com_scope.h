// COM on the calling thread for the life of one object (Windows only, like
// win32.h): the shell may hand an address or a file to a COM-based handler,
// so the threads that call it have COM for the call, and only for the call.
// Callers link ole32.
#pragma once

#include "base/win32.h"

#include <objbase.h>

namespace qm::win {

class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (ok_) ::CoUninitialize();
  }

 private:
  bool ok_;
};

}  // namespace qm::win
