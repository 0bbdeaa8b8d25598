// SHA-256 as 64 lower-case hexadecimal digits: through OpenSSL's EVP
// interface on Linux (hash_openssl.cpp; it uses the CPU's SHA extensions
// where present), through the system's CNG (BCrypt) on Windows
// (hash_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qm {

std::string Hash(std::span<const std::uint8_t> bytes);
std::string Hash(std::string_view bytes);

// Incremental form, for data read in pieces from a card.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::span<const std::uint8_t> bytes);
  std::string hex();  // finishes; the object is then spent

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// Lower-case hexadecimal digits of a digest, for the back ends.
std::string ToHex(std::span<const unsigned char> digest);
}  // namespace detail

}  // namespace qm
