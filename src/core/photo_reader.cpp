/*
 * Implements the byte readers: MemoryReader consumes its span, LimitedReader counts down what it
 * may still deliver, BufferedReader refills a fixed buffer from its inner reader, and ReadFull
 * loops until its span is full.
 */
#include "core/photo_reader.h"

#include <algorithm>
#include <cstring>

namespace qm {

Result<std::size_t> MemoryReader::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), data_.size());
  if (n > 0) std::memcpy(out.data(), data_.data(), n);
  data_ = data_.subspan(n);
  return n;
}

Result<std::size_t> LimitedReader::read(std::span<std::uint8_t> out) {
  if (left_ == 0 || out.empty()) return 0;
  // Example: with 5 bytes left, a 16-byte request is cut to 5. Only bytes actually read are
  // deducted; a failed read deducts nothing.
  if (out.size() > left_) out = out.first(static_cast<std::size_t>(left_));
  auto n = inner_.read(out);
  if (n) left_ -= *n;
  return n;
}

Result<std::size_t> BufferedReader::read(std::span<std::uint8_t> out) {
  if (out.empty()) return 0;
  if (pos_ == end_) {
    // With the buffer drained, a request of at least the buffer size goes straight to the inner
    // reader, sparing a copy.
    if (out.size() >= size_) return inner_.read(out);
    auto n = inner_.read(std::span(buf_.data(), size_));
    if (!n) return n;
    pos_ = 0;
    end_ = *n;
    // An inner end of data leaves the buffer empty and reports 0.
    if (end_ == 0) return 0;
  }
  const std::size_t n = std::min(out.size(), end_ - pos_);
  std::memcpy(out.data(), buf_.data() + pos_, n);
  pos_ += n;
  return n;
}

std::optional<std::span<const std::uint8_t>> BufferedReader::take(std::size_t n) {
  // Written as a difference so nothing overflows; pos_ never passes end_.
  if (end_ - pos_ < n) return std::nullopt;
  const std::span<const std::uint8_t> view(buf_.data() + pos_, n);
  pos_ += n;
  return view;
}

Status ReadFull(ByteReader& r, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    auto n = QM_TRY(r.read(out.subspan(got)));
    if (n == 0) return fail(Error::plain(got == 0 ? "EOF" : "unexpected EOF"));
    got += n;
  }
  return {};
}

}  // namespace qm
