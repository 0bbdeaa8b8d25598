// Errors as values. Every fallible operation returns Result<T> or Status;
// nothing throws across a module boundary.
//
// An Error is one of: a Fault (a user-explainable code and an English detail),
// a system error (errno or Win32 code plus its message), a context error
// (cancelled or deadline exceeded), a plain error with a fixed text, or a
// wrapped error (a prefix and its cause). text() gives the whole message;
// findFault() returns the first Fault along the chain.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace qm {

// The complete set of fault codes. The page shows the catalogue text
// "error." + the code's text; any error without a Fault shows as "unknown".
enum class FaultCode : std::uint8_t {
  package,
  photo,
  version,
  target,
  filesystem,
  space,
  conflict,
  copy,
  verify,
  session,
  access,
  eject,
  manual_eject,
  scan_limit,
  state,
  unknown,
};

// Every code the user interface must have a text for, "unknown" last.
inline constexpr std::array<FaultCode, 16> kFaultCodes = {
    FaultCode::package,      FaultCode::photo,      FaultCode::version,  FaultCode::target,
    FaultCode::filesystem,   FaultCode::space,      FaultCode::conflict, FaultCode::copy,
    FaultCode::verify,       FaultCode::session,    FaultCode::access,   FaultCode::eject,
    FaultCode::manual_eject, FaultCode::scan_limit, FaultCode::state,    FaultCode::unknown};

// The code's text as it appears on the wire, in journals and in catalogue
// keys ("manual_eject").
std::string_view FaultCodeText(FaultCode code);

// The error the user interface can explain: "code: detail".
struct Fault {
  FaultCode Code = FaultCode::unknown;
  std::string Detail;

  std::string Error() const;
  bool operator==(const Fault&) const = default;
};

class Error {
 public:
  enum class Kind { fault, system, context, plain, wrapped };
  enum class SysDomain { posix, win32 };

  static Error fault(FaultCode code, std::string detail);
  // A fault whose detail is the whole text of another error.
  static Error fault(FaultCode code, const Error& cause);
  // `text` is the full message, e.g. "open /x: No such file or directory".
  static Error system(int code, std::string text, SysDomain domain = SysDomain::posix);
  // errno-style: "<op> <path>: <strerror(code)>" (path may be empty).
  static Error fromErrno(int code, std::string_view op, std::string_view path = {});
  static Error canceled();
  static Error deadlineExceeded();
  static Error plain(std::string text);
  // text() is `prefix` followed directly by the cause's text.
  static Error wrap(std::string prefix, Error cause);

  Kind kind() const { return kind_; }
  std::string text() const;
  const Fault* findFault() const;
  // The code of the first Fault in the chain, or "unknown".
  std::string code() const;
  // True when the chain holds a system error meaning "does not exist".
  bool notFound() const;
  // True when the chain holds a system error meaning "already exists".
  bool exists() const;
  bool isContext() const;
  int sysCode() const { return sys_code_; }

 private:
  Error() = default;
  Kind kind_ = Kind::plain;
  Fault fault_;
  int sys_code_ = 0;
  SysDomain domain_ = SysDomain::posix;
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> failFault(FaultCode code, std::string detail) {
  return std::unexpected<Error>(Error::fault(code, std::move(detail)));
}

}  // namespace qm
