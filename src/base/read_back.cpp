#include "base/read_back.h"

#include <new>

namespace qm {

void ReadBackFile::AlignedFree::operator()(std::uint8_t* p) const {
  ::operator delete[](p, std::align_val_t{kAlign});
}

ReadBackFile::ReadBackFile(UniqueFile file, std::string what)
    : file_(std::move(file)),
      what_(std::move(what)),
      buffer_(static_cast<std::uint8_t*>(::operator new[](kChunk, std::align_val_t{kAlign}))) {}

Result<std::span<const std::uint8_t>> ReadBackFile::next() {
  if (ended_) return std::span<const std::uint8_t>{};
  // Every read asks for a whole chunk at a chunk-aligned offset. A read
  // that brings less has reached the end of the file: where the cache is
  // bypassed, a further read would start at an offset that is not a whole
  // number of sectors, which the system refuses.
  auto n = QM_TRY(ReadSome(file_.get(), std::span(buffer_.get(), kChunk), what_));
  if (n < kChunk) ended_ = true;
  return std::span<const std::uint8_t>(buffer_.get(), n);
}

}  // namespace qm
