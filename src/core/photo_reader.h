// Byte readers for the photo parser: a small pull interface with a memory
// source, an open-file source, a length limit and a read-ahead buffer.
//
// read() fills a prefix of `out` and returns how many bytes it delivered;
// 0 means end of data (for a non-empty `out`). Errors are values.
// ReadFull() needs every byte: it fails with the plain error "EOF" when no
// byte came at all and "unexpected EOF" when only some did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// Reads from bytes the caller keeps alive.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> data) : data_(data) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::span<const std::uint8_t> data_;
};

// Reads from an open file it does not own; `name` goes into error texts
// ("read <name>: ...").
class FileReader final : public ByteReader {
 public:
  FileReader(NativeFile file, std::string name) : file_(file), name_(std::move(name)) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override { return ReadSome(file_, out, name_); }

 private:
  NativeFile file_;
  std::string name_;
};

// Delivers at most `limit` bytes of `inner`; reads beyond see end of data.
class LimitedReader final : public ByteReader {
 public:
  LimitedReader(ByteReader& inner, std::uint64_t limit) : inner_(inner), left_(limit) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  ByteReader& inner_;
  std::uint64_t left_;
};

// Reads `inner` ahead in chunks so that small reads cost no system call.
// Requests as large as the buffer bypass it once the buffer is drained.
class BufferedReader final : public ByteReader {
 public:
  // `size` is at most kMaxSize; smaller sizes serve tests.
  static constexpr std::size_t kMaxSize = 4096;
  explicit BufferedReader(ByteReader& inner, std::size_t size = kMaxSize)
      : inner_(inner), size_(size < kMaxSize ? size : kMaxSize) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  // The next `n` bytes as a view into the buffer, consumed, when all of them
  // are already buffered; else nothing (and nothing consumed). The view is
  // valid until the next call on this reader.
  std::optional<std::span<const std::uint8_t>> take(std::size_t n);

 private:
  ByteReader& inner_;
  std::size_t size_;
  std::array<std::uint8_t, kMaxSize> buf_;  // left uninitialised: every byte is read before use
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

Status ReadFull(ByteReader& r, std::span<std::uint8_t> out);

}  // namespace qm
