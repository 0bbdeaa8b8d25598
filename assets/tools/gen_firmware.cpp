// Writes the stand-in firmware images of the manifest's rows
// (core/manifest_rows.h), deterministically: the same bytes on every machine
// and every run, of exactly the rows' sizes.
// Usage: gen_firmware <firmware-folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/manifest_rows.h"

namespace {

// Adds a fixed increment to `state` in place and scrambles the sum with xor-shift and multiply
// rounds, so repeated calls from one seed give the same 64-bit sequence on every run.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Seeds each image from its own relative path, so two rows with different paths get different
// bytes, and one path always gets the same bytes.
std::uint64_t seed_of(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_firmware <firmware-folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (const auto& row : qm::kManifestRows) {
    // The path below the firmware folder names and seeds the image.
    const std::string rel(row.Source.substr(qm::kFirmwareFolder.size()));
    const auto path = root / rel;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      std::fprintf(stderr, "gen_firmware: %s: %s\n", path.parent_path().c_str(), ec.message().c_str());
      return 1;
    }
    // A row size of zero gives an empty file, and then neither the fill loop nor the header loop
    // runs.
    std::vector<char> data(static_cast<std::size_t>(row.StandInSize));
    const std::string header = std::string("QUELLMARK STAND-IN IMAGE ") + rel + "\n";
    std::uint64_t state = seed_of(rel);
    // Each draw fills eight bytes, lowest byte first, and the inner bound trims the last draw: a
    // 13-byte image takes two draws and keeps five bytes of the second.
    for (std::size_t i = 0; i < data.size(); i += 8) {
      std::uint64_t v = splitmix(state);
      for (std::size_t k = 0; k < 8 && i + k < data.size(); ++k) data[i + k] = static_cast<char>(v >> (8 * k));
    }
    // The header overwrites the first bytes, and an image shorter than the header keeps only the
    // part of the header that fits.
    for (std::size_t i = 0; i < header.size() && i < data.size(); ++i) data[i] = header[i];
    // Bytes go to a side file first and are renamed onto the final path only after the write
    // succeeds.
    const auto tmp = path.string() + ".part";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out.write(data.data(), static_cast<std::streamsize>(data.size()));
      if (!out) {
        std::fprintf(stderr, "gen_firmware: cannot write %s\n", tmp.c_str());
        return 1;
      }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
      std::fprintf(stderr, "gen_firmware: %s: %s\n", path.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
