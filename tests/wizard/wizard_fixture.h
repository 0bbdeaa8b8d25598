// Wizards over the simulated camera (demo mode) and over a plain folder card
// whose photos each test writes itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/session.h"
#include "packed/packed_tree.h"
#include "platform/folders.h"
#include "result_assert.h"
#include "simulator/camera.h"
#include "simulator/sample_jpeg.h"
#include "test_dir.h"
#include "wizard/service.h"

namespace qm::testing {

using wizard::Request;
using wizard::Service;
using wizard::View;

inline Request act(std::string action, std::string value = "", bool confirm = false) {
  Request r;
  r.Action = std::move(action);
  r.Value = std::move(value);
  r.Confirm = confirm;
  return r;
}
inline Request select(std::int64_t index) {
  Request r = act("select");
  r.Index = index;
  return r;
}
inline Request startConfirmed() {
  Request r = act("start");
  r.Battery = r.Backup = r.PhotoTaken = true;
  return r;
}

// A card that is a plain folder; Eject takes it away until Connect. Its
// repair makes it writable again and moves its mount path to `repaired_path`
// when that is set. plug() is the cable, which CardChanges() counts.
class FolderCard final : public Storage, public Repairer, public CardWatch {
 public:
  explicit FolderCard(std::string path, std::string id = "usb:card-1") {
    card = Target{.ID = std::move(id),
                  .Path = std::move(path),
                  .Label = "CARD",
                  .Device = "sdz1",
                  .Parent = "sdz",
                  .FS = "FAT32",
                  .Capacity = 8000000000ULL,
                  .Available = 4000000000ULL,
                  .Unit = 32768,
                  .External = true,
                  .ReadOnly = false};
  }
  Target card;
  bool attached = true;
  std::optional<Error> eject_error;
  // What List and Inspect answer instead, as a system that cannot list its
  // drives does.
  std::optional<Error> list_error;
  std::optional<Error> repair_error;
  int repairs = 0;

  std::uint64_t changes = 0;
  void plug(bool in) {
    attached = in;
    ++changes;
  }
  std::uint64_t CardChanges() const override { return changes; }

  Status Repair(const Context&, const Target& t) override {
    ++repairs;
    if (repair_error) return fail(*repair_error);
    if (t.ID != card.ID) return failFault(FaultCode::target, "card changed before eject");
    card.ReadOnly = false;
    return {};
  }

  Status Eject(const Context&, const Target& t) override {
    if (eject_error) return fail(*eject_error);
    if (!attached || t.ID != card.ID) return failFault(FaultCode::target, "card changed before eject");
    attached = false;
    return {};
  }
  Result<Target> Inspect(const Context&, const std::string& path) override {
    if (list_error) return fail(*list_error);
    if (!attached || path != card.Path) return failFault(FaultCode::target, "not a mounted external USB card");
    return card;
  }
  Result<std::vector<Target>> List(const Context& ctx) override {
    if (auto err = ctx.err()) return fail(*err);
    if (list_error) return fail(*list_error);
    if (!attached) return std::vector<Target>{};
    return std::vector<Target>{card};
  }
};

// Writes DCIM/<name> (folders made as needed) reporting `release`, with a modification time `age`
// seconds after a fixed base so that the newest photo is chosen on purpose.
inline void writePhoto(const std::string& card, const std::string& name, const std::string& release, int age,
                       const std::string& make = "Quellmark", const std::string& model = "KV270") {
  const std::string path = card + "/DCIM/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  auto jpeg = simulator::sampleJPEGFor(make, model, release);
  ASSERT_OK(jpeg);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
  const std::chrono::sys_seconds when{std::chrono::seconds(1800000000 + age)};
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

inline const Package& wizardPackage() {
  static const Package pkg = *LoadPackage(packed::Assets());
  return pkg;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTempDir(tmp_.path()); }

  // Ends the test here with the error: the callers use what they asked
  // for at once, and GoogleTest reports an exception out of a test body as
  // that test's failure, with its text.
  [[noreturn]] static void stop(std::string_view what, const Error& error) {
    throw std::runtime_error(std::string(what) + " could not start: " + error.text());
  }

  // A wizard over the simulated camera, first photo reporting `release`.
  std::unique_ptr<Service> demo(const std::string& release = "V1.1.3") {
    // Beside whatever TMPDIR names now: a test may run several cameras.
    auto cam = simulator::Camera::New(platform::TempDir() + "/card", testing::wizardPackage(), {release});
    if (!cam) stop("simulated camera", cam.error());
    camera_ = std::shared_ptr<simulator::Camera>(std::move(*cam));
    wizard::Options o;
    o.Storage = camera_;
    o.Journal = camera_->Journal();
    o.SaveReport = [this](const std::string& bytes,
                          const wizard::SaveDialogText& dialog) -> Result<wizard::SaveOutcome> {
      report_ = bytes;
      prompt_ = dialog.Prompt;
      dialog_ = dialog;
      return wizard::SaveOutcome::saved;
    };
    return make(o);
  }

  // A wizard over a plain folder card.
  std::unique_ptr<Service> folder(wizard::Options o = {}) {
    std::filesystem::create_directories(card_path());
    if (!folder_) folder_ = std::make_shared<FolderCard>(card_path());
    o.Storage = folder_;
    if (o.Journal.empty()) o.Journal = journal_path();
    return make(o);
  }

  std::unique_ptr<Service> make(const wizard::Options& o) {
    auto s = Service::New(o);
    if (!s) stop("wizard", s.error());
    return std::move(*s);
  }

  std::string card_path() const { return NativePath(tmp_.path() + "/folder-card"); }
  std::string journal_path() const { return tmp_.path() + "/config/session-incremental-v3.json"; }

  TestDir tmp_;
  std::shared_ptr<simulator::Camera> camera_;
  std::shared_ptr<FolderCard> folder_;
  std::string report_, prompt_;
  wizard::SaveDialogText dialog_;
};

}  // namespace qm::testing
