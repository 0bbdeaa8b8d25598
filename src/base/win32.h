// Small Win32 helpers for the *_windows.cpp files: UTF-8/UTF-16
// conversion, the system's error texts, and the owner of a HANDLE.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

namespace qm::win {

// UTF-8 to UTF-16 for a system call. A text holding a NUL cannot be passed
// and is ERROR_INVALID_PARAMETER ("<op> <text>: invalid argument"); one that
// is not valid UTF-8 is ERROR_NO_UNICODE_TRANSLATION, never a lossy
// stand-in that would name another file.
Result<std::wstring> Widen(std::string_view text, std::string_view op);
std::wstring WidenLossy(std::string_view text);  // for texts known to be free of NUL
std::string Narrow(std::wstring_view text);

// The system's message for `code`, without the trailing line break.
std::string SystemMessage(DWORD code);

// An environment variable, empty when unset.
std::string Getenv(const wchar_t* name);
// A system error "<op> <path>: <message>" that keeps the Win32 code.
Error SystemError(DWORD code, std::string_view op, std::string_view path = {});

// Owns one handle; closes it on every way out. The file layer's owner:
// every handle here is closed by CloseHandle.
using UniqueHandle = UniqueFile;

}  // namespace qm::win
