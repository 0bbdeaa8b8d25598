/*
 * Checks what an Error answers according to how it was made: its text from code, detail and
 * prefixes, its code from the first fault in the chain, whether a system error means not found or
 * exists, whether it is a context error, and what a fault keeps of its cause's device state and
 * hint. The table tests trace each row by name, so a failure points at its case. It also checks
 * that the fault-code table gives distinct texts and ends with unknown.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace qm {
namespace {

TEST(Fault, TextIsCodeColonBlankDetail) {
  EXPECT_EQ((Fault{FaultCode::state, "invalid pass"}.Error()), "state: invalid pass");
  // An empty detail still keeps the colon and the blank after the code.
  EXPECT_EQ((Fault{FaultCode::copy, ""}.Error()), "copy: ");
}

TEST(Fault, WrappingAFaultKeepsTheInnerTextWithItsCode) {
  Error inner = Error::fault(FaultCode::target, "card changed or is not writable external storage");
  // Wrapping a fault in one of the same code repeats the code in the text; findFault gives the
  // outer fault, whose Detail is the inner error's whole text.
  Error outer = Error::fault(FaultCode::target, inner);
  EXPECT_EQ(outer.text(), "target: target: card changed or is not writable external storage");
  ASSERT_NE(outer.findFault(), nullptr);
  EXPECT_EQ(outer.findFault()->Detail, "target: card changed or is not writable external storage");
}

TEST(Error, FirstFaultInChainDecidesTheCode) {
  struct Case {
    const char* name;
    Error err;
    std::string code;
    std::string text;
  };
  const Case cases[] = {
      {"fault", Error::fault(FaultCode::space, "sum overflow"), "space", "space: sum overflow"},
      {"wrapped fault", Error::wrap("saving: ", Error::fault(FaultCode::session, "invalid state")), "session",
       "saving: session: invalid state"},
      {"cancelled", Error::canceled(), "unknown", "context canceled"},
      {"deadline", Error::deadlineExceeded(), "unknown", "context deadline exceeded"},
      {"plain", Error::plain("unknown preview"), "unknown", "unknown preview"},
      {"system", Error::fromErrno(EACCES, "open", "/x"), "unknown", "open /x: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors with no fault anywhere in the chain, such as cancellation, plain and system errors,
    // all report the code unknown.
    EXPECT_EQ(c.err.code(), c.code);
    EXPECT_EQ(c.err.text(), c.text);
  }
}

TEST(Error, NotFoundAndExistsAreToldApart) {
  using D = Error::SysDomain;
  struct Case {
    const char* name;
    Error err;
    bool not_found;
    bool exists;
  };
  const Case cases[] = {
      {"ENOENT", Error::fromErrno(ENOENT, "open", "/j"), true, false},
      {"ENOENT wrapped", Error::wrap("reading journal: ", Error::fromErrno(ENOENT, "open", "/j")), true, false},
      {"EEXIST", Error::fromErrno(EEXIST, "open", "/j"), false, true},
      {"EEXIST wrapped", Error::wrap("saving: ", Error::fromErrno(EEXIST, "open", "/j")), false, true},
      {"EACCES", Error::fromErrno(EACCES, "open", "/j"), false, false},
      // A number means nothing by itself: the meaning is decided where the
      // error is made from it (fromErrno here, win::SystemError on Windows,
      // error_windows_test.cpp).
      {"errno 80", Error::system(80, "x", D::posix), false, false},
      {"Win32 17", Error::system(EEXIST, "x", D::win32), false, false},
      {"ERROR_FILE_NOT_FOUND unread", Error::system(2, "x", D::win32), false, false},
      {"said not found", Error::system(2, "x", D::win32, Error::SysMeaning::not_found), true, false},
      {"said exists", Error::system(80, "x", D::win32, Error::SysMeaning::exists), false, true},
      {"fault", Error::fault(FaultCode::session, "open /j: no such file"), false, false},
      {"plain", Error::plain("file does not exist"), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only an error made from a system error whose meaning was decided answers notFound or exists,
    // wrapped or not; a fault or a plain message whose words say missing answers neither.
    EXPECT_EQ(c.err.notFound(), c.not_found);
    EXPECT_EQ(c.err.exists(), c.exists);
  }
}

TEST(Error, ContextErrorsAreRecognisedThroughWraps) {
  EXPECT_TRUE(Error::wrap("scan: ", Error::canceled()).isContext());
  // Recognition goes by how the error was made, not by its words: a plain error with the same text
  // is not a context error.
  EXPECT_FALSE(Error::plain("context canceled").isContext());
}

TEST(FaultCodes, TableIsCompleteAndUnique) {
  std::set<std::string_view> seen;
  // Collecting the texts into a set makes any duplicate shrink the count below the table's size.
  for (FaultCode code : kFaultCodes) seen.insert(FaultCodeText(code));
  EXPECT_EQ(seen.size(), kFaultCodes.size());
  EXPECT_EQ(FaultCodeText(kFaultCodes.back()), "unknown");
  EXPECT_TRUE(seen.contains("manual_eject"));
  EXPECT_TRUE(seen.contains("scan_limit"));
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// A fault made from a system error keeps what that error says of the
// device, so that the owner's words can follow it; "does not exist" stays
// with the system error, so that a fault is never taken for a missing file.
TEST(Error, AFaultKeepsWhatItsCauseSaysOfTheDevice) {
  struct Case {
    int errnum;
    bool failed, read_only, gone;
  };
  // EIO marks a failed device, EROFS a read-only one, ENODEV and ENXIO a gone one, and ENOSPC none
  // of the three.
  const Case cases[] = {
      {EIO, true, false, false},   {EROFS, false, true, false},   {ENODEV, false, false, true},
      {ENXIO, false, false, true}, {ENOSPC, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errnum);
    const Error sys = Error::fromErrno(c.errnum, "write", "/card/x");
    const Error f = Error::fault(FaultCode::copy, sys);
    // The fault's text is its code, a colon and a blank, then the cause's whole text.
    EXPECT_EQ(f.text(), "copy: " + sys.text());
    EXPECT_EQ(f.deviceFailed(), c.failed);
    EXPECT_EQ(f.readOnly(), c.read_only);
    EXPECT_EQ(f.deviceGone(), c.gone);
  }
  EXPECT_TRUE(Error::fromErrno(ENOENT, "open").notFound());
  EXPECT_FALSE(Error::fault(FaultCode::copy, Error::fromErrno(ENOENT, "open")).notFound());
  const Error hinted = Error::fault(FaultCode::verify, "x").withHint(Error::Hint::card_lost_writes);
  EXPECT_EQ(hinted.text(), "verify: x");
  // The hint survives being wrapped in another fault or behind a prefix, and it never shows in the
  // text; an error given no hint reports Hint::none.
  EXPECT_EQ(Error::fault(FaultCode::copy, hinted).hint(), Error::Hint::card_lost_writes);
  EXPECT_EQ(Error::wrap("prefix: ", hinted).hint(), Error::Hint::card_lost_writes);
  EXPECT_EQ(Error::plain("x").hint(), Error::Hint::none);
}

}  // namespace
}  // namespace qm
