// SHA-256 through the system's CNG (BCrypt). One algorithm provider serves
// the whole process: opening it is costly, and hashes made from it may run
// on any thread.
#include "base/hash.h"
#include "base/win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qm {
namespace {

constexpr ULONG kDigestSize = 32;
constexpr std::size_t kChunk = 1u << 30;  // BCryptHashData takes a 32-bit length

// The provider cannot fail to open on a working system; nothing sensible
// can continue without it (as with an allocation failure).
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) std::abort();
    return h;
  }();
  return alg;
}

BCRYPT_HASH_HANDLE newHash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider(), &h, nullptr, 0, nullptr, 0, 0))) std::abort();
  return h;
}

void hashData(BCRYPT_HASH_HANDLE h, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kChunk);
    // The input is not changed; the call only lacks a const in its signature.
    if (!BCRYPT_SUCCESS(::BCryptHashData(h, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(n), 0))) {
      std::abort();
    }
    bytes = bytes.subspan(n);
  }
}

std::string finish(BCRYPT_HASH_HANDLE h) {
  std::array<unsigned char, kDigestSize> md{};
  if (!BCRYPT_SUCCESS(::BCryptFinishHash(h, md.data(), kDigestSize, 0))) std::abort();
  return detail::ToHex(md);
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE h = newHash();
  ~Impl() { ::BCryptDestroyHash(h); }
};

std::string Hash(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.hex();
}

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) { hashData(impl_->h, bytes); }

std::string Sha256::hex() { return finish(impl_->h); }

}  // namespace qm
