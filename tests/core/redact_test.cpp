// Error texts for the report: names and paths go, the reason stays.
#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

TEST(RedactDetail, NamesThenPathsGoTheReasonStays) {
  const std::vector<std::string> names = {"/media/ann/QM CARD", "usb-0781-5581-serial", "/media/ann/QM CARD/DCIM/a.JPG",
                                          ""};
  struct Case {
    const char* text;
    const char* want;
  };
  for (const auto& c : {
           Case{"space: available=100 required=200", "space: available=100 required=200"},
           Case{"target: open /media/ann/QM CARD: No such file or directory",
                "target: open [redacted]: No such file or directory"},
           Case{"photo: read /media/ann/QM CARD/DCIM/a.JPG: Input/output error",
                "photo: read [redacted]: Input/output error"},
           Case{"target: card usb-0781-5581-serial changed", "target: card [redacted] changed"},
           Case{"session: journal too large; kept a copy as /home/ann/.config/Q/s.json.damaged-1",
                "session: journal too large; kept a copy as [path]"},
           Case{"access: open D:\\Users\\ann\\r.json: denied", "access: open [path]: denied"},
           Case{"access: \\\\server\\share\\r.json denied", "access: [path] denied"},
           Case{"copy: write \"/tmp/x y\": full", "copy: write \"[path]\": full"},
           Case{"/etc/x at the start", "[path] at the start"},
           Case{"conflict: FW_K7Q2.bin", "conflict: FW_K7Q2.bin"},
       }) {
    EXPECT_EQ(RedactDetail(c.text, names), c.want) << c.text;
  }
}

}  // namespace
}  // namespace qm
