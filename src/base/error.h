// Errors as values. Every fallible operation returns Result<T> or Status;
// nothing throws across a module boundary.
//
// An Error is one of: a Fault (a user-explainable code and an English detail),
// a system error (errno or Win32 code plus its message, and what it means
// to a caller, decided where the error is made from the system's number:
// fromErrno here, win::SystemError on Windows), a context error
// (cancelled or deadline exceeded), a plain error with a fixed text, or a
// wrapped error (a prefix and its cause). text() gives the whole message;
// findFault() returns the first Fault along the chain.
//
// The paths an error names are marked where the error is made (ErrorText),
// so that a report can replace each one whole, whatever it holds: blanks,
// quotes, non-ASCII letters or a user's name.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

// The complete set of fault codes, each with when to use it. The page shows
// the catalogue text "error." + the code's text; any error without a Fault
// shows as "unknown". A fault is made with failFault (or Error::fault where
// an Error is kept rather than returned); a cause's hint says more.
enum class FaultCode : std::uint8_t {
  package,       // the packed firmware or its manifest fails its own checks: the build is broken
  photo,         // the chosen photo cannot be read, has no usable metadata, or is no longer the file chosen
  version,       // the camera or release the photo names is not one this package updates
  target,        // the card is not a mounted external card, cannot be identified, or changed since it was chosen
  filesystem,    // the card's file system is not one the camera's update reads (FAT32)
  space,         // the card has too little room for the files, or its room cannot be worked out
  conflict,      // a file on the card is in the way and cannot be proven ours to replace
  copy,          // writing the update's files onto the card stopped part way
  verify,        // a file read back from the card is missing or differs from the package's
  session,       // the journal on this computer cannot be read, written or trusted
  access,        // reading the card, saving the report or a system program failed or was refused
  eject,         // releasing the card failed, or the card is still mounted after it
  manual_eject,  // the system cannot release the card itself: the user does, then confirms here
  scan_limit,    // the photo scan met more files than it may look through
  state,         // the action is not one the current stage or mode of the update allows
  listing,       // the computer's removable drives could not be listed, or not in time
  unknown,       // never made: what an error without a Fault counts as
};

// Every code the user interface must have a text for, "unknown" last.
inline constexpr std::array<FaultCode, 17> kFaultCodes = {
    FaultCode::package, FaultCode::photo,    FaultCode::version,      FaultCode::target,     FaultCode::filesystem,
    FaultCode::space,   FaultCode::conflict, FaultCode::copy,         FaultCode::verify,     FaultCode::session,
    FaultCode::access,  FaultCode::eject,    FaultCode::manual_eject, FaultCode::scan_limit, FaultCode::state,
    FaultCode::listing, FaultCode::unknown};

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

// An error's words with the paths among them marked. Made from a plain
// text it marks nothing; path() appends a path and marks it.
class ErrorText {
 public:
  ErrorText() = default;
  ErrorText(std::string words) : text_(std::move(words)) {}
  ErrorText(const char* words) : text_(words) {}

  ErrorText& add(std::string_view words);
  ErrorText& path(std::string_view where);
  ErrorText& append(const ErrorText& other);

  const std::string& text() const { return text_; }
  // The text with every marked path replaced by what `replace` makes of it.
  std::string replacingPaths(const std::function<std::string(std::string_view path)>& replace) const;
  // The marked paths, in order.
  std::vector<std::string_view> paths() const;

 private:
  struct Span {
    std::size_t at = 0, size = 0;
  };
  std::string text_;
  std::vector<Span> paths_;
};

// "<op> <path>: <reason>" with the path marked ("<op>: <reason>" without one).
ErrorText OpText(std::string_view op, std::string_view path, std::string_view reason);

class Error {
 public:
  enum class Kind { fault, system, context, plain, wrapped };
  enum class SysDomain { posix, win32 };
  // The meanings of a system error that callers choose by.
  enum class SysMeaning {
    other,
    not_found,
    exists,
    device_failed,  // the device reported an error reading or writing
    read_only,      // the volume or device refuses writes
    device_gone,    // the device is no longer there
  };
  // What the user's words for a fault may say beyond its code: the causes
  // a card gives that the code alone does not tell apart. Set where the
  // cause is known; never part of the text.
  enum class Hint : std::uint8_t {
    none,
    card_lost_writes,      // read back from the card, a file differs from what was written
    card_write_protected,  // the card refuses writes from the start
    card_gone,             // the card was disconnected
    card_damaged,          // an I/O error, or the card turned read-only under the updater
    empty_firmware_file,   // a firmware-named file on the card is empty and not proven ours
  };

  static Error fault(FaultCode code, ErrorText detail);
  // A fault whose detail is the whole text of another error, paths kept marked.
  static Error fault(FaultCode code, const Error& cause);
  // `text` is the full message, e.g. "open /x: No such file or directory".
  static Error system(int code, ErrorText text, SysDomain domain = SysDomain::posix,
                      SysMeaning meaning = SysMeaning::other);
  // errno-style: "<op> <path>: <strerror(code)>" (path may be empty), its
  // meaning read from the number (errno_error.cpp).
  static Error fromErrno(int code, std::string_view op, std::string_view path = {});
  static Error canceled();
  static Error deadlineExceeded();
  static Error plain(ErrorText text);
  // text() is `prefix` followed directly by the cause's text.
  static Error wrap(ErrorText prefix, Error cause);

  Kind kind() const { return kind_; }
  std::string text() const;
  // The whole message with its paths marked, as text() gives it.
  ErrorText words() const;
  const Fault* findFault() const;
  // The code of the first Fault in the chain, or "unknown".
  std::string code() const;
  // True when the chain holds a system error meaning "does not exist".
  bool notFound() const { return means(SysMeaning::not_found); }
  // True when the chain holds a system error meaning "already exists".
  bool exists() const { return means(SysMeaning::exists); }
  bool isContext() const;
  int sysCode() const { return sys_code_; }
  // The chain holds a system error that means the device failed, refuses
  // writes, or is gone.
  bool deviceFailed() const { return means(SysMeaning::device_failed); }
  bool readOnly() const { return means(SysMeaning::read_only); }
  bool deviceGone() const { return means(SysMeaning::device_gone); }
  // The first hint set along the chain, else Hint::none.
  Hint hint() const;
  Error withHint(Hint hint) const;

 private:
  Error() = default;
  bool means(SysMeaning meaning) const;
  Kind kind_ = Kind::plain;
  Fault fault_;
  int sys_code_ = 0;
  SysDomain domain_ = SysDomain::posix;
  SysMeaning meaning_ = SysMeaning::other;
  Hint hint_ = Hint::none;
  ErrorText text_;  // a fault's detail, a wrapped error's prefix, or the whole text
  std::shared_ptr<const Error> cause_;
};

// A value or the error that kept it from being made. Marked [[nodiscard]],
// so that a dropped error does not build (-Werror); a result dropped on
// purpose goes through ignore(result, "why"). It is std::expected in all
// but name, and a std::expected<T, Error> converts to it.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(std::expected<T, Error> e) : std::expected<T, Error>(std::move(e)) {}
};
using Status = Result<void>;

// Drops a result on purpose: `why` says at the call why its error changes
// nothing there (a clean-up on a way out that already fails, say).
template <class T>
void ignore(const Result<T>& result, std::string_view why) {
  static_cast<void>(result);
  static_cast<void>(why);
}

// The two ways out with an error, written like std::unexpected, which they
// make: fail(error) returns an error made elsewhere; failFault(code, ...)
// returns a new Fault, the one way to fail with one.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> failFault(FaultCode code, ErrorText detail, Error::Hint hint = Error::Hint::none) {
  return std::unexpected<Error>(Error::fault(code, std::move(detail)).withHint(hint));
}
// A Fault whose detail is the whole text of `cause`, its paths kept marked.
inline std::unexpected<Error> failFault(FaultCode code, const Error& cause, Error::Hint hint = Error::Hint::none) {
  return std::unexpected<Error>(Error::fault(code, cause).withHint(hint));
}

// Passing an error up in one word. QM_TRY(expr) evaluates a Result or a
// Status; on an error the enclosing function returns it, else the macro is
// the value (nothing for a Status):
//   auto file = QM_TRY(OpenRegularFile(path));
//   QM_TRY(SyncFile(file.get(), path));
// QM_TRY_FAULT(code, expr) returns the error as a Fault of `code` whose
// detail is the error's whole text. The result of `expr` is taken by value,
// so an lvalue is copied, never moved from. A statement expression: GCC and
// Clang accept it, and __extension__ keeps -Wpedantic quiet.
#define QM_TRY(...) QM_TRY_WITH_(QM_TRY_NAME_(__COUNTER__), ::qm::detail::PassUp{}, __VA_ARGS__)
#define QM_TRY_FAULT(code, ...) QM_TRY_WITH_(QM_TRY_NAME_(__COUNTER__), ::qm::detail::AsFault{code}, __VA_ARGS__)

// A name of its own for each use, so that a QM_TRY inside another shadows
// nothing.
#define QM_TRY_NAME_(n) QM_TRY_CAT_(qm_try_, n)
#define QM_TRY_CAT_(a, b) a##b
#define QM_TRY_WITH_(name, to_error, ...)                              \
  __extension__({                                                      \
    auto name = (__VA_ARGS__);                                         \
    if (!name) return ::qm::fail((to_error)(std::move(name).error())); \
    *std::move(name);                                                  \
  })

namespace detail {
struct PassUp {
  Error operator()(Error e) const { return e; }
};
struct AsFault {
  FaultCode code;
  Error operator()(const Error& e) const { return Error::fault(code, e); }
};
}  // namespace detail

}  // namespace qm
