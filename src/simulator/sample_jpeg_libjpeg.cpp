// The sample picture encoded with libjpeg, where the system has it. The host
// tool that gives the Windows build the same bytes (assets/tools/sample_jpeg.cpp)
// is built on this file too.
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <array>

#include "simulator/sample_jpeg.h"

namespace qm::simulator {
namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;
constexpr std::array<std::uint8_t, 3> kColour = {210, 190, 150};

// libjpeg reports errors through a callback that must not return; the
// encoder here runs on fixed, valid input, so an error means the library is
// broken and the process cannot go on meaningfully.
[[noreturn]] void onJpegError(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::abort();
}

}  // namespace

std::vector<std::uint8_t> EncodedSample() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  err.error_exit = onJpegError;
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::array<std::uint8_t, kWidth * 3> row{};
  for (int x = 0; x < kWidth; ++x) {
    for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(x * 3 + k)] = kColour[static_cast<std::size_t>(k)];
  }
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + out_size);
  std::free(out);
  return bytes;
}

}  // namespace qm::simulator
