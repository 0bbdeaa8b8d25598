// Photo bytes for the photo tests: TIFF IFD0 in either byte order, JPEG
// segments, and a camera's photo made of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/photo.h"

namespace qm::photo_fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- fixture builders: TIFF IFD0 in either byte order, JPEG segments ----

struct Tag {
  std::uint16_t tag;
  std::string value;  // the bytes the entry stands for
  std::uint16_t type = 2;
  std::optional<std::uint32_t> count;   // default: value.size()
  std::optional<std::uint32_t> offset;  // default: inline, or appended data
};

struct Tiff {
  bool little = true;
  std::vector<Tag> tags;
  std::string order;  // default "II" or "MM"
  std::uint16_t magic = 42;
  std::optional<std::uint32_t> ifd;      // default 8
  std::optional<std::uint16_t> entries;  // default tags.size()
  std::size_t truncate = 0;              // bytes cut from the end
};

class Writer {
 public:
  explicit Writer(bool little) : little_(little) {}
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void putAt(std::size_t at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      const int shift = little_ ? 8 * i : 8 * (n - 1 - i);
      out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  Bytes out;

 private:
  void put(std::uint32_t v, int n) {
    out.resize(out.size() + static_cast<std::size_t>(n));
    putAt(out.size() - static_cast<std::size_t>(n), v, n);
  }
  bool little_;
};

inline Bytes tiff(const Tiff& t) {
  Writer w(t.little);
  const std::string order = t.order.empty() ? (t.little ? "II" : "MM") : t.order;
  w.out = bytes(order);
  w.u16(t.magic);
  w.u32(t.ifd.value_or(8));
  // An IFD0 offset past the header leaves a gap; a wild one puts the IFD at 8.
  if (t.ifd.value_or(8) <= 1024) w.out.resize(std::max<std::size_t>(w.out.size(), t.ifd.value_or(8)));
  w.u16(t.entries.value_or(static_cast<std::uint16_t>(t.tags.size())));
  std::vector<std::pair<std::size_t, const Tag*>> later;  // value fields to fill with offsets
  for (const Tag& tag : t.tags) {
    w.u16(tag.tag);
    w.u16(tag.type);
    const auto count = tag.count.value_or(static_cast<std::uint32_t>(tag.value.size()));
    w.u32(count);
    if (tag.offset) {
      w.u32(*tag.offset);
    } else if (count <= 4) {
      Bytes field = bytes(tag.value);
      field.resize(4);
      w.out.insert(w.out.end(), field.begin(), field.end());
    } else {
      later.emplace_back(w.out.size(), &tag);
      w.u32(0);
    }
  }
  w.u32(0);  // no next IFD
  for (auto [at, tag] : later) {
    w.putAt(at, static_cast<std::uint32_t>(w.out.size()), 4);
    w.out = w.out + bytes(tag->value);
  }
  w.out.resize(w.out.size() - t.truncate);
  return w.out;
}

inline const std::vector<Tag> kCamera = {
    {271, std::string("Quellmark\0", 10)}, {272, std::string("KV270\0", 6)}, {305, std::string("V1.1.3\0", 7)}};

inline Bytes segment(std::uint8_t marker, const Bytes& body) {
  const std::size_t len = body.size() + 2;
  return Bytes{0xFF, marker, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)} + body;
}
inline Bytes exifBody(const Bytes& tiffData) { return bytes(std::string_view("Exif\0\0", 6)) + tiffData; }
inline Bytes exif(const Bytes& tiffData) { return segment(0xE1, exifBody(tiffData)); }
inline Bytes soi() { return {0xFF, 0xD8}; }
inline Bytes jpeg(std::initializer_list<Bytes> parts) {
  Bytes out = soi();
  for (const Bytes& p : parts) out = out + p;
  return out;
}
inline const Bytes kScanData = {0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6, 0x12, 0x34, 0xFF, 0xD9};
inline Bytes cameraJpeg(std::vector<Tag> tags = kCamera) {
  return jpeg({exif(tiff({.tags = std::move(tags)})), kScanData});
}

inline Result<Photo> parse(const Bytes& b) {
  MemoryReader r(b);
  return ParseEXIF(r);
}

inline std::string faultText(const Result<Photo>& r) {
  if (r) return "no error";
  return r.error().text();
}

}  // namespace qm::photo_fixture
