#include "base/error.h"

namespace qm {

std::string_view FaultCodeText(FaultCode code) {
  // In the order of the enumeration; the texts are part of the journal and
  // catalogue formats and never change.
  static constexpr std::array<std::string_view, kFaultCodes.size()> texts = {
      "package", "photo",  "version", "target",       "filesystem", "space", "conflict", "copy",   "verify",
      "session", "access", "eject",   "manual_eject", "scan_limit", "state", "listing",  "unknown"};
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

Error Error::fault(FaultCode code, const Error& cause) { return fault(code, cause.text()); }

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
    if (e->kind_ == Kind::system && e->meaning_ == meaning) return true;
  }
  return false;
}

bool Error::isContext() const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->kind_ == Kind::context) return true;
  }
  return false;
}

}  // namespace qm
