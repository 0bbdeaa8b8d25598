// Internal to photo identification: the file reader the folder walk shares
// with ReadPhoto, and the walk's rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/folder.h"
#include "core/photo.h"
#include "core/records.h"

namespace qm::photo_scan {

// The extension runs from the last dot, searched back no further than the
// last slash or backslash; a photo's is ".jpg" or ".jpeg" in any case.
bool photoExtension(std::string_view path);

// ParseEXIF without the digest: the EXIF body is copied into `body`, to be
// digested later if at all.
Result<Photo> parseEXIFKeepingBody(ByteReader& r, std::vector<std::uint8_t>& body);

// ReadPhoto of a file already opened (or the error of opening it); `path`
// names the file in the record and in error texts. The record's SHA256 is
// left empty and the EXIF body copied into `body` instead.
Result<Photo> readPhotoKeepingBody(Result<RegularFile> opened, std::string path, std::vector<std::uint8_t>& body);

// ScanPhotos with a hook called after each photo has been read and before
// its time is looked up, so that tests can change the tree mid-walk.
ScanResult scan(const Context& ctx, std::string_view root, const std::function<void(const Photo&)>& afterRead);

// Whether a photo of `mtime` and `path` comes before the other one in the
// scan's order: the newer first, on equal times the byte-wise greater path.
bool newerFirst(std::int64_t mtime, std::string_view path, std::int64_t otherMtime, std::string_view otherPath);

// Puts `photos` newest first by `mtimes` (nanoseconds, at the same index),
// and on equal times the byte-wise greater path first. In place: the scan's
// list can be tens of thousands of records long.
void sortNewestFirst(std::vector<Photo>& photos, const std::vector<std::int64_t>& mtimes);

}  // namespace qm::photo_scan
