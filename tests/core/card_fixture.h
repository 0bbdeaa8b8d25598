// A card for engine tests: a real folder reported by a storage whose facts
// (file system, space, identity) each test can change.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core/card.h"
#include "core/engine.h"
#include "core/session.h"
#include "packed/packed_tree.h"
#include "test_dir.h"

namespace qm::testing {

// Loads the packed package once and shares it across tests; a load failure throws, so no test runs
// against a missing package.
inline const Package& packedPackage() {
  static const Package pkg = [] {
    auto p = LoadPackage(packed::Assets());
    if (!p) throw std::runtime_error(p.error().text());
    return *p;
  }();
  return pkg;
}

// Storage that always reports the one Target in card. Inspect counts its calls, so a test can show
// that an early return skipped it; it fails with inspect_error when one is set, and it refuses any
// path but card.Path.
class FolderStorage final : public Storage {
 public:
  Target card;
  std::optional<Error> inspect_error;
  int inspections = 0;

  Status Eject(const Context&, const Target&) override { return {}; }
  Result<Target> Inspect(const Context&, const std::string& path) override {
    ++inspections;
    if (inspect_error) return fail(*inspect_error);
    if (path != card.Path) return failFault(FaultCode::target, "not a mounted external USB card");
    return card;
  }
  Result<std::vector<Target>> List(const Context&) override { return std::vector<Target>{card}; }
};

// Everything a test needs for one card; public so that table cases can use it.
class CardRig {
 public:
  CardRig() { setup(); }

  // Makes the card folder inside the test's temporary directory and describes it as an external 8
  // GB FAT32 card with 32768-byte units. The engine gets the packed package, this storage, and a
  // journal writer that only records.
  void setup() {
    path_ = NativePath(dir_.path() + "/card");
    ASSERT_TRUE(std::filesystem::create_directory(path_));
    storage_.card = Target{.ID = "usb:card-1",
                           .Path = path_,
                           .Label = "CARD",
                           .Device = "sdz1",
                           .Parent = "sdz",
                           .FS = "FAT32",
                           .Capacity = 8000000000ULL,
                           .Available = 4000000000ULL,
                           .Unit = 32768,
                           .External = true,
                           .ReadOnly = false};
    engine_.Package = packedPackage();
    engine_.Storage = &storage_;
    // Counts the journal writes and keeps the last session, so tests can check what would have
    // been saved.
    engine_.WriteJournal = [this](const Session& s) -> Status {
      ++saves_;
      saved_ = s;
      return {};
    };
    // The session starts in "review", bound to this card's ID, with a photo path on the card.
    session_ = Session::Blank();
    session_.State = "review";
    session_.TargetID = storage_.card.ID;
    session_.Photo = Photo{path_ + "/DCIM/QM_0001.JPG", "Quellmark", "KV270", "V1.1.3", std::string(64, '1'), 1000};
  }

  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void put(const std::string& name, std::string_view content) const {
    std::ofstream(file(name), std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(file(name), ec));
  }
  // at() throws for a row beyond the package's payloads.
  const Payload& payload(int row) const { return engine_.Package.Payloads.at(static_cast<std::size_t>(row)); }
  std::string bytes(int row) const { return std::string(payload(row).Data.text()); }

  TestDir dir_;
  std::string path_;
  FolderStorage storage_;
  Engine engine_;
  Session session_;
  Session saved_;
  int saves_ = 0;
};

class CardTest : public ::testing::Test, public CardRig {};

}  // namespace qm::testing
