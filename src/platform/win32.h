// Small Win32 helpers for the *_windows.cpp files: the engine's own
// (core/win32.h: UTF-8/UTF-16 conversion, the system's error texts, an
// owning HANDLE) under this layer's names, and the environment.
#pragma once

#include "core/win32.h"

namespace qm::platform::win {

using qm::win::ErrorText;
using qm::win::Narrow;
using qm::win::SystemError;
using qm::win::UniqueHandle;
using qm::win::Widen;
using qm::win::WidenLossy;

// An environment variable, empty when unset.
std::string Getenv(const wchar_t* name);

}  // namespace qm::platform::win
