// Writes the simulated camera's sample picture as the host's JPEG encoder
// makes it, for a build that has no encoder of its own to pack.
// Usage: sample_jpeg <out.jpg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "simulator/sample_jpeg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample_jpeg <out.jpg>\n");
    return 2;
  }
  const auto bytes = qm::simulator::EncodedSample();
  const std::string text(bytes.begin(), bytes.end());
  // Rewrite only on change so that dependants are not rebuilt needlessly.
  std::ifstream old(argv[1], std::ios::binary);
  std::ostringstream old_text;
  old_text << old.rdbuf();
  if (old && old_text.str() == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 1;
}
