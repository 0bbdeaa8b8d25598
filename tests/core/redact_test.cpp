// Error texts for the report: the paths an error marked go whole, given
// names go, the reason stays.
#include "core/redact.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace qm {
namespace {

constexpr int kAccessDenied = 5;  // Windows' ERROR_ACCESS_DENIED

// Builds a system error in the Win32 domain from an operation, a path and a reason text given
// directly. This lets the Windows cases run on any host.
Error windows(std::string_view op, std::string_view path, std::string_view reason) {
  return Error::system(kAccessDenied, OpText(op, path, reason), Error::SysDomain::win32);
}

TEST(RedactDetail, MarkedPathsGoWholeNamesGoTheReasonStays) {
  const std::string card = "/media/ann/QM CARD";
  // These are the names to hide: the card's mount path, an identifier, a file below the card, a
  // drive root and an empty entry. A case's text only changes where one of them or a marked path
  // occurs.
  const std::vector<std::string> names = {card, "usb-0781-5581-serial", card + "/DCIM/a.JPG", "E:\\", ""};
  struct Case {
    const char* name;
    Error error;
    const char* want;
  };
  // Each case pairs an error with its exact expected text. A marked path equal to a given name
  // becomes [redacted], and any other marked path becomes [path] even with blanks, quotes or
  // non-ASCII letters in it. A given name in plain words becomes [redacted]. Fault prefixes and
  // the OS reason are kept.
  const Case cases[] = {
      {"no path", Error::fault(FaultCode::space, "available=100 required=200"), "space: available=100 required=200"},
      {"the card's own path", Error::fault(FaultCode::target, Error::fromErrno(ENOENT, "open", card)),
       "target: open [redacted]: No such file or directory"},
      {"a path below the card, blanks in it",
       Error::fault(FaultCode::photo, Error::fromErrno(EIO, "lstat", card + "/DCIM/Ann Smith wedding")),
       "photo: lstat [path]: Input/output error"},
      {"a Linux path with blanks",
       Error::fault(FaultCode::access, Error::fromErrno(ENOENT, "open", "/home/Ann Smith/reports/r.json")),
       "access: open [path]: No such file or directory"},
      {"non-ASCII letters", Error::fromErrno(EACCES, "open", "/home/Zoë/相机 照片/r.json"),
       "open [path]: Permission denied"},
      {"quotes in the path", Error::fromErrno(EIO, "write", "/home/o'brien/\"x\" y.json"),
       "write [path]: Input/output error"},
      {"a Windows rename with blanks",
       windows(
           "rename",
           "C:\\Users\\Ann Smith\\AppData\\Roaming\\Q\\session-1.tmp C:\\Users\\Ann Smith\\AppData\\Roaming\\Q\\s.json",
           "Access is denied."),
       "rename [path]: Access is denied."},
      {"a Windows card's root", windows("open", "E:\\", "Access is denied."), "open [redacted]: Access is denied."},
      {"a Windows share", windows("open", "\\\\server\\share\\Ann Smith\\r.json", "Access is denied."),
       "open [path]: Access is denied."},
      {"a prefix with a path, and a path in its cause",
       Error::wrap(ErrorText("open ").path("/home/Ann Smith/r.json").add(": "),
                   Error::fromErrno(EEXIST, "create", "/home/Ann Smith/.r.json-1")),
       "open [path]: create [path]: File exists"},
      {"a path inside a fault inside a fault",
       Error::fault(FaultCode::session, Error::plain(ErrorText("journal too large; kept a copy as ")
                                                         .path("/home/Ann Smith/.config/s.json.damaged-1"))),
       "session: journal too large; kept a copy as [path]"},
      {"the card's identity in the words", Error::fault(FaultCode::target, "card usb-0781-5581-serial changed"),
       "target: card [redacted] changed"},
      {"words with a slash stay", Error::fault(FaultCode::conflict, "Input/output FW_K7Q2.bin"),
       "conflict: Input/output FW_K7Q2.bin"},
  };
  // The case name is streamed into the failure message, so a mismatch says which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(RedactDetail(c.error, names), c.want) << c.name;
  }
}

// The marks never change what the page shows: the text is the one the
// error had before it was marked.
TEST(RedactDetail, MarkingLeavesTheTextAsItWas) {
  // A path marked two levels down, inside a fault, keeps its place in text(). words().paths()
  // still reports it as one marked span, blanks included.
  const Error marked = Error::fault(FaultCode::access, Error::fromErrno(ENOENT, "open", "/home/Ann Smith/r.json"));
  EXPECT_EQ(marked.text(), "access: open /home/Ann Smith/r.json: No such file or directory");
  EXPECT_EQ(marked.words().paths(), std::vector<std::string_view>{"/home/Ann Smith/r.json"});
}

}  // namespace
}  // namespace qm
