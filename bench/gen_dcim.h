// Writes a camera card's DCIM tree of exactly 20,000 scanned entries (DCIM
// included) for the scan benchmark: photo folders full of JPEGs whose EXIF
// block follows the start-of-image marker directly, with image data behind
// it; side files (thumbnails, clips, sidecars) that the scan does not read;
// and a chain of folders six levels deep with a seventh level below it
// that the scan counts but does not enter.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::bench {

inline constexpr int kTreeEntries = 20000;
// The maker note's size sets the EXIF body's (about 250 bytes plus this).
// The scan hashes every body, so it weighs on the ratio to the floor.
inline constexpr std::size_t kMakerNoteBytes = 2600;

using Bytes = std::vector<std::uint8_t>;

// A little-endian TIFF IFD0 as a camera writes it: the three identity tags
// among others, values over four bytes in a data area behind the IFD, and a
// maker note. It fits in the first 4 KiB of the file, as the floor assumes.
inline Bytes cameraExifBody(std::uint32_t serial) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes value;
  };
  auto ascii = [](std::string s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
  };
  Bytes note(kMakerNoteBytes);
  std::mt19937 rng(serial);
  for (auto& b : note) b = static_cast<std::uint8_t>(rng());
  std::vector<Entry> entries = {
      {270, 2, 0, ascii("QUELLMARK DIGITAL CAMERA")},
      {271, 2, 0, ascii("Quellmark")},
      {272, 2, 0, ascii("KV270")},
      {274, 3, 1, {1, 0, 0, 0}},
      {282, 5, 1, {72, 0, 0, 0, 1, 0, 0, 0}},
      {283, 5, 1, {72, 0, 0, 0, 1, 0, 0, 0}},
      {296, 3, 1, {2, 0, 0, 0}},
      {305, 2, 0, ascii("V1.1.3")},
      {306, 2, 0, ascii("2026:11:03 10:" + std::to_string(10 + serial % 50) + ":00")},
      {315, 2, 0, ascii("")},
      {37500, 7, 0, note},  // MakerNote
  };
  Bytes out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [](Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  std::uint32_t data = static_cast<std::uint32_t>(8 + 2 + 12 * entries.size() + 4);
  Bytes area;
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  for (auto& e : entries) {
    if (e.count == 0) e.count = static_cast<std::uint32_t>(e.value.size());
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, e.count, 4);
    if (e.value.size() <= 4) {
      Bytes v = e.value;
      v.resize(4);
      out.insert(out.end(), v.begin(), v.end());
    } else {
      put(out, data + static_cast<std::uint32_t>(area.size()), 4);
      area.insert(area.end(), e.value.begin(), e.value.end());
    }
  }
  put(out, 0, 4);
  out.insert(out.end(), area.begin(), area.end());
  return out;
}

// Start of image, the EXIF segment, tables, a frame header, and the scan
// data of `imageBytes` bytes.
inline Bytes cameraJpeg(std::uint32_t serial, std::size_t imageBytes) {
  auto segment = [](Bytes& out, std::uint8_t marker, const Bytes& body) {
    const std::size_t len = body.size() + 2;
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)});
    out.insert(out.end(), body.begin(), body.end());
  };
  Bytes out = {0xFF, 0xD8};
  segment(out, 0xE1, cameraExifBody(serial));
  segment(out, 0xDB, Bytes(65, 1));                                                  // quantisation table
  segment(out, 0xC0, {8, 0x0F, 0, 0x14, 0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});  // frame
  segment(out, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});                       // start of scan
  std::mt19937 rng(serial * 7 + 1);
  for (std::size_t i = 0; i < imageBytes; ++i) {
    auto b = static_cast<std::uint8_t>(rng());
    out.push_back(b == 0xFF ? 0x00 : b);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

class TreeWriter {
 public:
  explicit TreeWriter(std::string root) : root_(std::move(root)) {}

  // Entries the scan will visit, DCIM included.
  int entries = 0;

  void folder(const std::string& rel, bool visited = true) {
    if (::mkdir((root_ + "/" + rel).c_str(), 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + rel);
    if (visited) ++entries;
  }
  void file(const std::string& rel, const Bytes& data, std::int64_t mtime, bool visited = true) {
    const std::string path = root_ + "/" + rel;
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("create " + rel);
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
      ::close(fd);
      throw std::runtime_error("write " + rel);
    }
    const timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::futimens(fd, ts);
    ::close(fd);
    if (visited) ++entries;
  }

 private:
  std::string root_;
};

// Writes the tree below `root` (which must exist) and returns the number of
// photos the scan should find.
inline int writeDcimTree(const std::string& root) {
  TreeWriter w(root);
  std::mt19937 rng(2026);
  std::uniform_int_distribution<std::size_t> imageSize(6000, 14000);
  const std::int64_t t0 = 1793700000;  // November 2026
  std::uint32_t serial = 0;
  int photos = 0;
  auto photo = [&](const std::string& rel) {
    w.file(rel, cameraJpeg(serial, imageSize(rng)), t0 + serial / 3);  // some times repeat
    ++serial;
    ++photos;
  };

  w.folder("DCIM");
  // The deep chain: one photo on each level down to six, and a seventh level
  // the scan does not enter (its contents are not counted).
  std::string deep = "DCIM/MISC";
  for (int level = 1; level <= 6; ++level) {
    w.folder(deep);
    photo(deep + "/DEEP" + std::to_string(level) + ".JPG");
    w.file(deep + "/NOTES.TXT", Bytes(300, 'n'), t0);
    deep += "/L" + std::to_string(level + 1);
  }
  w.folder(deep);  // level 7: counted, not entered
  w.file(deep + "/HIDDEN.JPG", cameraJpeg(999999, 1000), t0, /*visited=*/false);

  // Camera folders of up to 999 files: mostly photos, with a thumbnail, a
  // short clip or a sidecar now and then.
  for (int n = 100; w.entries < kTreeEntries; ++n) {
    const std::string dir = "DCIM/" + std::to_string(n) + "QMARK";
    w.folder(dir);
    for (int i = 1; i <= 999 && w.entries < kTreeEntries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "QM_%04d", i);
      const std::string base = dir + "/" + name;
      switch (i % 8) {
        case 3: w.file(base + ".THM", Bytes(2500, 't'), t0); break;
        case 6: w.file(base + ".MOV", Bytes(9000, 'm'), t0); break;
        case 7: w.file(base + ".XMP", Bytes(700, 'x'), t0); break;
        default: photo(base + (i % 5 == 0 ? ".jpeg" : ".JPG"));
      }
    }
  }
  return photos;
}

}  // namespace qm::bench
