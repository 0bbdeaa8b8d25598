#include "base/error.h"

namespace qm {

std::string_view FaultCodeText(FaultCode code) {
  // In the order of the enumeration; the texts are part of the journal and
  // catalogue formats and never change.
  static constexpr std::array<std::string_view, kFaultCodes.size()> texts = {
      "package", "photo",   "version", "target", "filesystem",   "space",      "conflict", "copy",
      "verify",  "session", "access",  "eject",  "manual_eject", "scan_limit", "state",    "unknown"};
  const auto i = static_cast<std::size_t>(code);
  return i < texts.size() ? texts[i] : "unknown";
}

std::string Fault::Error() const {
  std::string out(FaultCodeText(Code));
  out += ": ";
  out += Detail;
  return out;
}

Error Error::fault(FaultCode code, std::string detail) {
  Error e;
  e.kind_ = Kind::fault;
  e.fault_ = Fault{code, std::move(detail)};
  return e;
}

// The cause's hint and what it says of the device go along with its text,
// so that a fault made from a system error still tells a failing, locked or
// vanished device apart. "Does not exist" stays with the system error: a
// fault is never taken for a missing file.
Error Error::fault(FaultCode code, const Error& cause) {
  Error e = fault(code, cause.text());
  for (const Error* c = &cause; c != nullptr; c = c->cause_.get()) {
    const bool of_device = c->meaning_ == SysMeaning::device_failed || c->meaning_ == SysMeaning::read_only ||
                           c->meaning_ == SysMeaning::device_gone;
    if ((c->kind_ == Kind::system || c->kind_ == Kind::fault) && of_device) {
      e.meaning_ = c->meaning_;
      break;
    }
  }
  e.hint_ = cause.hint();
  return e;
}

Error Error::system(int code, std::string text, SysDomain domain, SysMeaning meaning) {
  Error e;
  e.kind_ = Kind::system;
  e.sys_code_ = code;
  e.domain_ = domain;
  e.meaning_ = meaning;
  e.text_ = std::move(text);
  return e;
}

Error Error::canceled() {
  Error e;
  e.kind_ = Kind::context;
  e.text_ = "context canceled";
  return e;
}

Error Error::deadlineExceeded() {
  Error e;
  e.kind_ = Kind::context;
  e.text_ = "context deadline exceeded";
  return e;
}

Error Error::plain(std::string text) {
  Error e;
  e.kind_ = Kind::plain;
  e.text_ = std::move(text);
  return e;
}

Error Error::wrap(std::string prefix, Error cause) {
  Error e;
  e.kind_ = Kind::wrapped;
  e.text_ = std::move(prefix);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string Error::text() const {
  switch (kind_) {
    case Kind::fault: return fault_.Error();
    case Kind::wrapped: return text_ + cause_->text();
    default: return text_;
  }
}

const Fault* Error::findFault() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == Kind::fault) return &e->fault_;
  }
  return nullptr;
}

std::string Error::code() const {
  const Fault* f = findFault();
  return std::string(FaultCodeText(f != nullptr ? f->Code : FaultCode::unknown));
}

bool Error::means(SysMeaning meaning) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if ((e->kind_ == Kind::system || e->kind_ == Kind::fault) && e->meaning_ == meaning) return true;
  }
  return false;
}

Error::Hint Error::hint() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->hint_ != Hint::none) return e->hint_;
  }
  return Hint::none;
}

Error Error::withHint(Hint hint) const {
  Error e = *this;
  e.hint_ = hint;
  return e;
}

bool Error::isContext() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == Kind::context) return true;
  }
  return false;
}

}  // namespace qm
