// Reading one photo file, opened by name or relative to a folder handle.
#include "base/folder.h"
#include "core/photo.h"
#include "core/photo_scan.h"

namespace qm {

Result<Photo> photo_scan::readPhoto(Result<RegularFile> opened, std::string path) {
  if (!opened) return fail(Error::fault(FaultCode::photo, opened.error()));
  FileReader file(opened->file.get(), path);
  LimitedReader limited(file, kPhotoReadLimit);
  auto p = ParseEXIF(limited);
  if (!p) return p;
  p->Path = std::move(path);
  p->Size = opened->size;
  return p;
}

Result<Photo> ReadPhoto(const std::string& path) { return photo_scan::readPhoto(OpenRegularFileNoFollow(path), path); }

}  // namespace qm
