// The updater with one byte of the packed "latest" image changed, so that the
// firmware package no longer loads. Only the tests build it.
#include <string>
#include <vector>

#include "base/asset_tree.h"
#include "packed/packed_tree.h"
#include "updater/run.h"

int main(int argc, char** argv) {
  qm::MemoryTree assets(qm::packed::Assets());
  const std::string image = "firmware/latest/FW_K7Q2.bin";
  auto original = assets.read(image);
  if (!original) return 3;
  std::vector<std::uint8_t> bytes(original->bytes().begin(), original->bytes().end());
  bytes[bytes.size() / 2] ^= 0x01;
  assets.put(image, qm::Blob::Own(std::move(bytes)));
  return qm::updater::Run(argc > 0 ? argv[0] : "", std::vector<std::string>(argv + 1, argv + argc), assets);
}
