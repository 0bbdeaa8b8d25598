// A file on the card read back from the device itself. What verifies a
// write must see what the card kept, never the copy the computer still
// holds in memory: an ordinary read of a file just written is answered from
// the system's cache, and a card that acknowledged the write and lost it
// (worn-out flash, a card smaller than it claims) would pass.
//
// Linux flushes the file and drops its cached pages before the first read
// (confined_root_linux.cpp); Windows reads through a handle that bypasses
// the system cache, in whole sectors into an aligned buffer
// (confined_root_windows.cpp). Opened with ConfinedRoot::OpenReadBack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace qm {

class ReadBackFile {
 public:
  // Reads of the device are made in whole multiples of this, into a
  // buffer aligned to it: the largest sector size of cards and readers.
  static constexpr std::size_t kAlign = 4096;
  static constexpr std::size_t kChunk = 1u << 20;

  ReadBackFile(UniqueFile file, std::string what);
  ReadBackFile(ReadBackFile&&) noexcept = default;
  ReadBackFile& operator=(ReadBackFile&&) noexcept = default;

  // The next bytes of the file; empty at its end. The span stays valid
  // until the next call.
  Result<std::span<const std::uint8_t>> next();

 private:
  struct AlignedFree {
    void operator()(std::uint8_t* p) const;
  };
  UniqueFile file_;
  std::string what_;
  std::unique_ptr<std::uint8_t[], AlignedFree> buffer_;
  bool ended_ = false;
};

}  // namespace qm
