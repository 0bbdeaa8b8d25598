// Reading one photo file, opened by name or relative to a folder handle.
#include "base/folder.h"
#include "base/hash.h"
#include "core/photo.h"
#include "core/photo_scan.h"

namespace qm {

// Shared by ReadPhoto and the folder walk: an open failure becomes a photo fault, at most
// kPhotoReadLimit bytes are read, Path and Size are set only on success, and `body` gets the EXIF
// body for the caller to digest.
Result<Photo> photo_scan::readPhotoKeepingBody(Result<RegularFile> opened, std::string path,
                                               std::vector<std::uint8_t>& body) {
  if (!opened) return failFault(FaultCode::photo, opened.error());
  FileReader file(opened->file.get(), path);
  LimitedReader limited(file, kPhotoReadLimit);
  auto p = parseEXIFKeepingBody(limited, body);
  if (!p) return p;
  p->Path = std::move(path);
  p->Size = opened->size;
  return p;
}

Result<Photo> ReadPhoto(const std::string& path) {
  std::vector<std::uint8_t> body;
  auto p = photo_scan::readPhotoKeepingBody(OpenRegularFileNoFollow(path), path, body);
  if (p) p->SHA256 = Hash(body);
  return p;
}

}  // namespace qm
