/*
 * Identifies the camera behind a JPEG. parseEXIFKeepingBody walks the segment markers through a
 * BufferedReader, passing over segments until the first APP1 body that starts with the Exif
 * identifier, and hands the TIFF data after that identifier to ParseTIFF. ParseTIFF reads IFD0 in
 * the byte order its header declares, picks out the Make, Model and Software ASCII tags and trims
 * each with cleanValue. ParseEXIF adds the SHA-256 of the kept body. A failed device read travels
 * up inside the photo fault, not as a verdict on the file.
 */
#include "core/photo.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "base/hash.h"
#include "core/photo_scan.h"

namespace qm {
namespace {

// TIFF tag numbers of the make, model and software entries and the ASCII field type; each IFD
// entry is 12 bytes: tag, type, count, then a 4-byte value or offset.
constexpr std::uint16_t kTagMake = 271;
constexpr std::uint16_t kTagModel = 272;
constexpr std::uint16_t kTagSoftware = 305;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint32_t kMaxValueBytes = 256;
constexpr std::size_t kEntryBytes = 12;

std::unexpected<Error> invalidTIFF() { return failFault(FaultCode::photo, "invalid TIFF metadata"); }

// Unicode white space (the White_Space property) as UTF-8, for trimming the
// ends of a value; the ASCII ones are checked separately.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space character that `s` starts (or ends) with, or 0.
std::size_t spaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.front())) return 1;
  for (auto w : kWideSpaces) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}
std::size_t spaceAtBack(std::string_view s) {
  if (s.empty()) return 0;
  if (asciiSpace(s.back())) return 1;
  for (auto w : kWideSpaces) {
    if (s.ends_with(w)) return w.size();
  }
  return 0;
}

// Trailing NULs go first, then white space at both ends. What is left must
// be printable ASCII: any byte of 128 or above is either part of a non-ASCII
// character or not valid UTF-8, and both are refused.
std::optional<std::string> cleanValue(std::span<const std::uint8_t> raw) {
  // Example: "  V1.2.4\0\0" loses its two NULs and then its leading spaces, leaving "V1.2.4". A
  // NUL inside the value, as in "A\0B", stays and is refused by the byte check below.
  std::string_view s(reinterpret_cast<const char*>(raw.data()), raw.size());
  while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
  while (std::size_t n = spaceAtFront(s)) s.remove_prefix(n);
  while (std::size_t n = spaceAtBack(s)) s.remove_suffix(n);
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // Only bytes 32 to 126 pass; nullopt makes the caller report invalid TIFF.
    if (b < 32 || b > 126) return std::nullopt;
  }
  return std::string(s);
}

// A view of the TIFF data with its byte order: "II" sets `little`, "MM" leaves it false for
// big-endian.
struct Tiff {
  std::span<const std::uint8_t> data;
  bool little;

  // Callers check bounds first.
  std::uint16_t u16(std::size_t at) const {
    const unsigned a = data[at], b = data[at + 1];
    return static_cast<std::uint16_t>(little ? a | b << 8 : a << 8 | b);
  }
  std::uint32_t u32(std::size_t at) const {
    // Example: little-endian bytes 08 00 00 00 give hi = 8, lo = 0, so lo << 16 | hi = 8;
    // big-endian 00 00 00 08 give hi = 0, lo = 8, also 8.
    const std::uint32_t hi = u16(at), lo = u16(at + 2);
    return little ? lo << 16 | hi : hi << 16 | lo;
  }
};

}  // namespace

Result<Photo> ParseTIFF(std::span<const std::uint8_t> data) {
  const std::uint64_t size = data.size();
  // Eight bytes hold the byte-order mark, the value 42 and the offset of IFD0; anything shorter
  // cannot be TIFF.
  if (size < 8) return invalidTIFF();
  Tiff t{data, false};
  if (data[0] == 'I' && data[1] == 'I') {
    t.little = true;
  } else if (!(data[0] == 'M' && data[1] == 'M')) {
    return invalidTIFF();
  }
  if (t.u16(2) != 42) return invalidTIFF();
  const std::uint64_t ifd = t.u32(4);
  // IFD0 must lie past the header and leave room for its two-byte entry count; the 64-bit
  // arithmetic keeps offset plus length from wrapping.
  if (ifd < 8 || ifd + 2 > size) return invalidTIFF();
  const std::uint64_t count = t.u16(static_cast<std::size_t>(ifd));
  const std::uint64_t first = ifd + 2;
  // This bound puts every 12-byte entry inside the data, so the reads in the loop need no further
  // checks. Example: IFD0 at 8 with 3 entries needs 10 + 36 = 46 bytes.
  if (count > kMaxIfdEntries || first + count * kEntryBytes > size) return invalidTIFF();

  std::optional<std::string> make, model, software;
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(first + i * kEntryBytes);
    std::optional<std::string>* slot = nullptr;
    switch (t.u16(at)) {
      case kTagMake: slot = &make; break;
      case kTagModel: slot = &model; break;
      case kTagSoftware: slot = &software; break;
      // Other tags are passed over without reading their type or value.
      default: continue;
    }
    // A repeated make, model or software tag is refused rather than letting one value replace the
    // other.
    if (slot->has_value()) return invalidTIFF();
    const std::uint32_t n = t.u32(at + 4);
    if (t.u16(at + 2) != kTypeAscii || n < 1 || n > kMaxValueBytes) return invalidTIFF();
    std::span<const std::uint8_t> raw;
    // A value of up to 4 bytes sits inline at at + 8, which the entry bound already covers; a
    // longer one lies at the offset stored there, checked against the data size here.
    if (n <= 4) {
      raw = data.subspan(at + 8, n);
    } else {
      const std::uint64_t off = t.u32(at + 8);
      if (off + n > size) return invalidTIFF();
      raw = data.subspan(static_cast<std::size_t>(off), n);
    }
    *slot = cleanValue(raw);
    if (!slot->has_value()) return invalidTIFF();
  }
  // A value of only spaces or NULs cleans to an empty string and fails here with this message
  // rather than as invalid TIFF.
  if (!make || make->empty() || !model || model->empty() || !software || software->empty()) {
    return failFault(FaultCode::photo, "missing camera/version tags");
  }
  Photo p;
  p.Make = std::move(*make);
  p.Model = std::move(*model);
  p.Software = std::move(*software);
  return p;
}

// `kept` is assigned the EXIF body only when ParseTIFF succeeds.
Result<Photo> photo_scan::parseEXIFKeepingBody(ByteReader& in, std::vector<std::uint8_t>& kept) {
  BufferedReader r(in);
  std::array<std::uint8_t, 2> two{};
  // A read the card failed is no photo of another kind: its error goes up.
  auto deviceFailed = [](const Status& st) { return !st && st.error().deviceFailed(); };
  // The file must open with the JPEG start-of-image marker FF D8; a file too short to hold it is
  // "not JPEG" as well.
  if (auto st = ReadFull(r, two); deviceFailed(st))
    return failFault(FaultCode::photo, st.error());
  else if (!st || two[0] != 0xFF || two[1] != 0xD8)
    return failFault(FaultCode::photo, "not JPEG");

  static constexpr std::uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::uint64_t skipped = 0;
  for (;;) {
    // The budget counts the bytes of segments passed over before the EXIF one; each adds its
    // length field plus its two marker bytes, so a length of 16 adds 18.
    if (skipped >= kPhotoSkipBudget) return failFault(FaultCode::photo, "missing EXIF");
    if (auto st = ReadFull(r, two); deviceFailed(st))
      return failFault(FaultCode::photo, st.error());
    else if (!st)
      return failFault(FaultCode::photo, "missing EXIF");
    if (two[0] != 0xFF) return failFault(FaultCode::photo, "invalid JPEG marker");
    std::uint8_t marker = two[1];
    // Any run of FF fill bytes before the marker code is consumed.
    while (marker == 0xFF) {  // fill bytes
      if (auto st = ReadFull(r, std::span(&marker, 1)); !st) return failFault(FaultCode::photo, st.error());
    }
    // TEM and the restart markers RST0 to RST7 carry no length field, so the walk reads the next
    // marker at once.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no body
    // End of image or start of scan means no EXIF segment came first, so the walk stops rather
    // than read image data.
    if (marker == 0xD9 || marker == 0xDA) return failFault(FaultCode::photo, "missing EXIF");

    if (auto st = ReadFull(r, two); !st) return failFault(FaultCode::photo, st.error());
    // The big-endian length counts its own two bytes: bytes 00 10 give 16 and a 14-byte body.
    const std::size_t len = static_cast<std::size_t>(two[0]) << 8 | two[1];
    if (len < 2) return failFault(FaultCode::photo, "invalid segment size");
    // A body already in the read-ahead buffer is used where it lies; any
    // other is read into memory of its own (left uninitialised: it is read
    // in full before use).
    std::unique_ptr<std::uint8_t[]> store;
    std::span<const std::uint8_t> body;
    if (auto view = r.take(len - 2)) {
      body = *view;
    } else {
      store = std::make_unique_for_overwrite<std::uint8_t[]>(len - 2);
      const std::span<std::uint8_t> into(store.get(), len - 2);
      if (auto st = ReadFull(r, into); !st) return failFault(FaultCode::photo, st.error());
      body = into;
    }

    // len >= 8 ensures the body holds the six identifier bytes before memcmp reads them.
    if (marker == 0xE1 && len >= 8 && std::memcmp(body.data(), kExifId, sizeof kExifId) == 0) {
      auto photo = ParseTIFF(body.subspan(sizeof kExifId));
      // The walk ends at the first Exif APP1 either way; a failed parse leaves `kept` untouched
      // and returns its error.
      if (photo) kept.assign(body.begin(), body.end());
      return photo;
    }
    skipped += len + 2;
  }
}

Result<Photo> ParseEXIF(ByteReader& in) {
  std::vector<std::uint8_t> body;
  auto photo = photo_scan::parseEXIFKeepingBody(in, body);
  if (photo) photo->SHA256 = Hash(body);
  return photo;
}

}  // namespace qm
