/*
 * Builds each sample photo by putting an EXIF APP1 segment, whose TIFF block names make, model and
 * release, between the start-of-image marker and the rest of the shared encoded picture. tiffBlock
 * makes the block; sampleJPEGFor frames it and refuses it when its length overflows the segment's
 * 16-bit field.
 */
#include "simulator/sample_jpeg.h"

#include <array>
#include <string>

namespace qm::simulator {
namespace {

// Little-endian, matching the block's "II" byte order.
void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF);
}

// Little-endian TIFF with IFD0 holding Make, Model and Software as ASCII.
std::vector<std::uint8_t> tiffBlock(std::string_view make, std::string_view model, std::string_view release) {
  const std::array<std::pair<unsigned, std::string_view>, 3> tags = {{{271, make}, {272, model}, {305, release}}};
  // Eight header bytes, a two-byte count, three 12-byte entries at 10 to 45 and a four-byte
  // next-IFD offset make 50 bytes; long values are appended after them.
  std::vector<std::uint8_t> b(50, 0);
  b[0] = 'I';
  b[1] = 'I';
  put16(b, 2, 42);
  put32(b, 4, 8);
  put16(b, 8, 3);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const std::size_t entry = 10 + 12 * i;
    std::string value(tags[i].second);
    value.push_back('\0');
    put16(b, entry, tags[i].first);
    put16(b, entry + 2, 2);
    put32(b, entry + 4, static_cast<std::uint32_t>(value.size()));
    // A value whose bytes, NUL included, fit in four stays inside its entry; otherwise its offset
    // from the block start is stored: if make is the first long value and has 9 letters, its 10
    // bytes land at 50 and the next long value at 60.
    if (value.size() <= 4) {
      for (std::size_t k = 0; k < value.size(); ++k) b[entry + 8 + k] = static_cast<std::uint8_t>(value[k]);
    } else {
      put32(b, entry + 8, static_cast<std::uint32_t>(b.size()));
      b.insert(b.end(), value.begin(), value.end());
    }
  }
  // Bytes 46-49 stay zero: no next IFD.
  return b;
}

}  // namespace

Result<std::vector<std::uint8_t>> sampleJPEGFor(std::string_view make, std::string_view model,
                                                std::string_view release) {
  const std::vector<std::uint8_t> tiff = tiffBlock(make, model, release);
  // The length counts its own two bytes, the six of "Exif\0\0" and the block, so a 50-byte block
  // gives 58.
  const std::size_t length = 2 + 6 + tiff.size();
  if (length > 0xFFFF) return fail(Error::plain("sample photo metadata too long"));
  const std::vector<std::uint8_t> encoded = EncodedSample();

  std::vector<std::uint8_t> photo = {0xFF,
                                     0xD8,
                                     0xFF,
                                     0xE1,
                                     static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length & 0xFF),
                                     'E',
                                     'x',
                                     'i',
                                     'f',
                                     0,
                                     0};
  photo.insert(photo.end(), tiff.begin(), tiff.end());
  photo.insert(photo.end(), encoded.begin() + 2, encoded.end());  // the encoder's own FF D8 dropped
  return photo;
}

}  // namespace qm::simulator
