// Photo identification: the camera's make, model and firmware release read
// from a JPEG's EXIF block, and the walk over a card's DCIM folder.
//
// Only segment headers and the EXIF body are read, never image data, and
// never more than kPhotoReadLimit bytes of one file. Every failure is a
// "photo" fault, except the scan limit ("scan_limit"), a cancelled context
// (its own error) and errors of the folder walk (the system's, unchanged).
// Nothing here keeps state; every function may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "core/photo_reader.h"
#include "core/records.h"

namespace qm {

inline constexpr std::uint64_t kPhotoReadLimit = 2 * 1024 * 1024;
inline constexpr std::uint64_t kPhotoSkipBudget = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxIfdEntries = 256;
inline constexpr std::size_t kMaxScanEntries = 20000;
inline constexpr std::size_t kMaxScanDepth = 6;

// Opens `path` read-only (a symbolic link is refused as "not a regular
// file"), parses it and fills every field; Path is `path` unchanged, Size the
// size the file system reports.
Result<Photo> ReadPhoto(const std::string& path);

// Walks the JPEG markers of `r` up to the first APP1 segment that starts with
// "Exif\0\0" and returns Make, Model, Software and SHA256 (of that segment's
// whole body). May read ahead of the segment's end.
Result<Photo> ParseEXIF(ByteReader& r);

// Reads IFD0 of the TIFF data that follows the EXIF identifier and returns
// Make, Model and Software.
Result<Photo> ParseTIFF(std::span<const std::uint8_t> tiff);

// Make is "Quellmark" under simple Unicode case folding and Model is exactly
// "KV270": the photo comes from the camera this updater serves.
bool FromServedCamera(const Photo& p);

// FromServedCamera, and Software is a release with a starting pass.
bool Eligible(const Photo& p);

// The photos found, newest first (on equal times the byte-wise greater path
// first), and the error that ended the walk, if any; the photos gathered
// before an error are kept.
struct ScanResult {
  std::vector<Photo> photos;
  std::optional<Error> error;
};

// Walks `root`/DCIM depth-first in reverse byte order of names (newest
// folders and files first, so that a walk cut short keeps the newest
// photos), the camera's folders of DCIM ("100QMARK") before its others,
// ignoring symbolic links, entering folders down to kMaxScanDepth
// levels, counting at most kMaxScanEntries entries (DCIM included), and
// reading every file whose extension is .jpg or .jpeg in any letter case. Files that are no photo are
// left out silently; a read that the device fails ends the walk with its error. `ctx` is checked at every entry. Only
// the newest photo gets its SHA256 (the one photo whose identity the wizard keeps); the others' is empty, which saves
// digesting every EXIF body of a full card.
ScanResult ScanPhotos(const Context& ctx, std::string_view root);

}  // namespace qm
