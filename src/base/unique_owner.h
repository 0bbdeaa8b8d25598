// One owner of a system handle (a descriptor, a Windows HANDLE): closed on
// every way out, moved but never copied. `Traits` says what the handle is:
//   using Handle = ...;                      // the system's type
//   static Handle none();                    // the value of "no handle"
//   static Handle adopt(Handle h);           // h, or none() for the system's own "failed" value
//   static void close(Handle h);             // closes, errors dropped
//   static Status close(Handle h, std::string_view what);  // closes, errors kept
#pragma once

#include <string_view>

#include "base/error.h"

namespace qm {

template <class Traits>
class UniqueOwner {
 public:
  using Handle = typename Traits::Handle;

  UniqueOwner() = default;
  explicit UniqueOwner(Handle h) : h_(Traits::adopt(h)) {}
  UniqueOwner(const UniqueOwner&) = delete;
  UniqueOwner& operator=(const UniqueOwner&) = delete;
  UniqueOwner(UniqueOwner&& o) noexcept : h_(o.release()) {}
  UniqueOwner& operator=(UniqueOwner&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueOwner() { reset(); }

  Handle get() const { return h_; }
  explicit operator bool() const { return h_ != Traits::none(); }
  Handle release() {
    const Handle h = h_;
    h_ = Traits::none();
    return h;
  }
  void reset(Handle h = Traits::none()) {
    if (h_ != Traits::none()) Traits::close(h_);
    h_ = h;
  }
  // Closes now and reports the result (a failed close can mean lost data);
  // `what` names the handle in the error.
  Status close(std::string_view what) {
    const Handle h = release();
    if (h == Traits::none()) return {};
    return Traits::close(h, what);
  }

 private:
  Handle h_ = Traits::none();
};

}  // namespace qm
