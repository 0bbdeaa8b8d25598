// Prepare of pass 1 on the simulated card against the careful hand copy of
// the same two files: temporary name, flush, read back and hash, rename,
// flush of the folder, and eight 2 KB journal writes each flushed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/fs_posix.h"
#include "base/hash.h"
#include "bench_support.h"
#include "core/card.h"
#include "core/engine.h"
#include "core/photo.h"
#include "packed/packed_tree.h"
#include "simulator/camera.h"

namespace {

using qm::bench::package;
using qm::bench::Workspace;

// Each iteration resets the camera and copies the base session with timing paused, so only Prepare
// itself is measured.
void BM_PreparePassOne(benchmark::State& state) {
  Workspace ws;
  auto cam = qm::simulator::Camera::New(ws.dir + "/card", package());
  if (!cam) {
    state.SkipWithError(cam.error().text().c_str());
    return;
  }
  qm::Engine engine;
  engine.Package = package();
  engine.Storage = cam->get();
  const std::string journal = (*cam)->Journal();
  // Journal writes go through SaveSession to the camera's journal path, so their flushes count in
  // the timing.
  engine.WriteJournal = [&](const qm::Session& s) { return qm::SaveSession(journal, s); };
  const auto ctx = qm::Context::Background();
  const qm::Target card = (*cam)->List(ctx)->front();
  qm::Session base = qm::Session::Blank();
  base.TargetID = card.ID;
  // The base session is built once: the first listed target, the demo photo, and the state set to
  // review.
  base.Photo = *qm::ReadPhoto((*cam)->Root() + "/DCIM/DEMO_0001.JPG");
  base.State = "review";
  for (auto _ : state) {
    state.PauseTiming();
    if (!(*cam)->Reset()) state.SkipWithError("reset failed");
    qm::Session s = base;
    state.ResumeTiming();
    auto st = engine.Prepare(ctx, card, s);
    if (!st) state.SkipWithError(st.error().text().c_str());
  }
}
// Real time is used because the work mostly waits on disk flushes rather than on the CPU.
BENCHMARK(BM_PreparePassOne)->Unit(benchmark::kMillisecond)->UseRealTime();

// Any failed step aborts the process instead of producing a misleading time.
void must(bool ok) {
  if (!ok) std::abort();
}

// Creates or truncates the file with mode 0600, writes every byte and syncs before the descriptor
// closes.
void flushedWrite(const std::string& path, std::string_view bytes) {
  qm::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  must(static_cast<bool>(fd));
  must(qm::WriteAll(fd.get(), bytes, path).has_value());
  must(qm::SyncFd(fd.get(), path).has_value());
}

void BM_CarefulCopy(benchmark::State& state) {
  Workspace ws;
  const std::string card = ws.dir + "/card", journal = ws.dir + "/journal.json";
  std::filesystem::create_directories(card);
  const std::string record(2048, 'j');
  const auto stage = package().Stage(1);
  for (auto _ : state) {
    int journal_writes = 0;
    // Each journal write goes to a temporary file, is flushed, and is then renamed over the
    // journal.
    auto write_journal = [&] {
      flushedWrite(journal + ".tmp", record);
      must(std::rename((journal + ".tmp").c_str(), journal.c_str()) == 0);
      ++journal_writes;
    };
    // Count: one write here, three per image and one at the end, so two images make 1+6+1 = 8; the
    // loop below tops up to eight when there are fewer images.
    write_journal();
    for (const auto& p : *stage) {
      write_journal();
      const std::string tmp = card + "/.tmp-" + p.Name, final_path = card + "/" + p.Name;
      flushedWrite(tmp, p.Data.text());
      // The copy is read back with a 64 MiB limit and must hash to the image's SHA256 before it is
      // renamed.
      auto back = qm::ReadFileLimited(tmp, 1 << 26);
      must(back.has_value() && qm::Hash(*back) == p.SHA256);
      must(std::rename(tmp.c_str(), final_path.c_str()) == 0);
      // Syncing the folder after the rename makes the new name durable.
      must(qm::SyncDir(card).has_value());
      write_journal();
      write_journal();
    }
    write_journal();
    while (journal_writes < 8) write_journal();
  }
}
BENCHMARK(BM_CarefulCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
