// The meaning of a Win32 error number, decided where the error is made
// (win::SystemError), seen through the questions callers ask.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/win32.h"

namespace qm {
namespace {

TEST(Win32Error, NotFoundAndExistsAreToldApart) {
  struct Case {
    const char* name;
    DWORD code;
    bool not_found;
    bool exists;
  };
  const Case cases[] = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, true, false},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, true, false},
      {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, false, true},
      {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, false, true},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, false, false},
      // 17 is EEXIST as an errno value; here it is ERROR_NOT_SAME_DEVICE.
      {"Win32 17", 17, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Error e = win::SystemError(c.code, "open", "C:\\j");
    EXPECT_EQ(e.sysCode(), static_cast<int>(c.code));
    EXPECT_EQ(e.notFound(), c.not_found);
    EXPECT_EQ(e.exists(), c.exists);
    const Error wrapped = Error::wrap("saving: ", e);
    EXPECT_EQ(wrapped.notFound(), c.not_found);
    EXPECT_EQ(wrapped.exists(), c.exists);
  }
}

}  // namespace
}  // namespace qm
