/*
 * Computes SHA-256 through OpenSSL's EVP interface and returns it as lowercase hex, either in one
 * call over a whole buffer or incrementally through Sha256, whose context is freed with the
 * object. Any OpenSSL failure aborts the process instead of returning an error.
 */
#include "core/hash.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace qm {
namespace {

std::string to_hex(const unsigned char* md, unsigned len) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(len) * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // Each byte becomes two lowercase digits, high nibble first: 0x3c gives "3c", so a 32-byte
    // SHA-256 yields 64 characters.
    out[2 * i] = digits[md[i] >> 4];
    out[2 * i + 1] = digits[md[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string Hash(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned len = 0;
  // EVP_Digest fails only when OpenSSL cannot allocate; nothing sensible can continue then.
  if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) std::abort();
  return to_hex(md.data(), len);
}

std::string Hash(std::string_view bytes) {
  return Hash(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

struct Sha256::Impl {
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
  // Finalising consumes the context, which only the constructor initialises.
  if (EVP_DigestFinal_ex(impl_->ctx, md.data(), &len) != 1) std::abort();
  return to_hex(md.data(), len);
}

}  // namespace qm
