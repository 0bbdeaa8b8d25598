/*
 * SHA-256 through OpenSSL's EVP digests. Hash makes one EVP_Digest call. Sha256 keeps an EVP
 * context in Impl, which the constructor sets up, update feeds and hex finishes. Any OpenSSL
 * failure aborts the process.
 */
#include "base/hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace qm {

std::string Hash(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned len = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate; nothing sensible can continue then.
  if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) std::abort();
  return detail::ToHex(std::span(md.data(), len));
}

struct Sha256::Impl {
  // The context is created with the Impl, and the constructor aborts if it is null.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()) != 1) std::abort();
}

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned len = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, md.data(), &len) != 1) std::abort();
  return detail::ToHex(std::span(md.data(), len));
}

}  // namespace qm
