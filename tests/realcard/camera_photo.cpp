// Writes the photo the camera leaves on its card after a restart: the
// simulated camera's sample picture with the EXIF of a Quellmark KV270 at
// the release given. The real-card harness plays the camera with it.
//   camera_photo FILE RELEASE   (FILE must not exist)
#include <cstdio>

#include "base/fs.h"
#include "simulator/sample_jpeg.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: camera_photo FILE RELEASE\n", stderr);
    return 2;
  }
  auto photo = qm::simulator::sampleJPEGFor("Quellmark", "KV270", argv[2]);
  if (!photo) {
    std::fprintf(stderr, "camera_photo: %s\n", photo.error().text().c_str());
    return 1;
  }
  auto file = qm::CreateNewFile(argv[1], 0644);
  if (!file) {
    std::fprintf(stderr, "camera_photo: %s\n", file.error().text().c_str());
    return 1;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(photo->data()), photo->size());
  if (auto written = qm::WriteAll(file->get(), bytes, argv[1]); !written) {
    std::fprintf(stderr, "camera_photo: %s\n", written.error().text().c_str());
    return 1;
  }
  return 0;
}
