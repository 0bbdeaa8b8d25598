// The sample picture on Windows, where no JPEG encoder is at hand: the bytes
// that the host build's encoder made (assets/tools/sample_jpeg.cpp), packed
// into the executable as the one entry of the table "sample_jpeg".
#include "packed/packed_tree.h"
#include "simulator/sample_jpeg.h"

namespace qm::packed {
extern const PackedEntry sample_jpeg[];
}  // namespace qm::packed

namespace qm::simulator {

std::vector<std::uint8_t> EncodedSample() {
  static_assert(sizeof(unsigned char) == sizeof(std::uint8_t));
  const packed::PackedEntry& e = packed::sample_jpeg[0];
  return std::vector<std::uint8_t>(e.begin, e.end);
}

}  // namespace qm::simulator
