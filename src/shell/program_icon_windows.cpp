#include "shell/program_icon.h"

#include "base/win32.h"

namespace qm::shell {

std::string_view ProgramIconFile() {
  // A module's resources stay mapped as long as the module: nothing to free.
  HRSRC found = ::FindResourceW(nullptr, L"ICONFILE", MAKEINTRESOURCEW(10));  // 10: RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return {static_cast<const char*>(bytes), ::SizeofResource(nullptr, found)};
}

}  // namespace qm::shell
