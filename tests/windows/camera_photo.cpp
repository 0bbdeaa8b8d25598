// Writes photos as the camera leaves them on its card, for tests that play
// the camera on real storage: the simulated camera's sample picture with the
// EXIF of a Quellmark KV270 at the release given.
//   camera_photo FILE RELEASE [FILE RELEASE]...
#include <cstdio>
#include <string>

#include "base/win32.h"
#include "simulator/sample_jpeg.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fputs("usage: camera_photo FILE RELEASE [FILE RELEASE]...\n", stderr);
    return 2;
  }
  for (int i = 1; i < argc; i += 2) {
    auto photo = qm::simulator::sampleJPEGFor("Quellmark", "KV270", qm::win::Narrow(argv[i + 1]));
    if (!photo) {
      std::fprintf(stderr, "camera_photo: %s\n", photo.error().text().c_str());
      return 1;
    }
    FILE* f = ::_wfopen(argv[i], L"wb");
    if (f == nullptr) {
      std::fprintf(stderr, "camera_photo: cannot create %s\n", qm::win::Narrow(argv[i]).c_str());
      return 1;
    }
    const bool written = std::fwrite(photo->data(), 1, photo->size(), f) == photo->size();
    if (std::fclose(f) != 0 || !written) {
      std::fprintf(stderr, "camera_photo: cannot write %s\n", qm::win::Narrow(argv[i]).c_str());
      return 1;
    }
  }
  return 0;
}
