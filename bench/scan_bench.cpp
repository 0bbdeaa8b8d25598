// ScanPhotos over a generated DCIM tree of 20,000 entries against the floor:
// a walk of the same folders that reads the first 4 KiB of every file and
// nothing else (no parsing, hashing, sorting or records). bench/run-scan.sh
// prints the ratio; the goal is at most 1.5. The tree: dcim_tree.h.
#include <benchmark/benchmark.h>

#include <string>

#include "core/photo.h"
#include "dcim_tree.h"

namespace {

using qm::bench::floorOnce;
using qm::bench::Tree;
using qm::bench::tree;

// One scan; false when it did not find every photo.
bool scanOnce(const Tree& t) {
  auto r = qm::ScanPhotos(qm::Context::Background(), t.root);
  benchmark::DoNotOptimize(r);
  return !r.error && static_cast<int>(r.photos.size()) == t.photos;
}

void BM_ScanPhotos(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    if (!scanOnce(t)) {
      state.SkipWithError("the scan failed or missed photos");
      return;
    }
  }
  state.counters["photos"] = t.photos;
}
BENCHMARK(BM_ScanPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Floor(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) floorOnce(t);
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor then scan, pair by pair (dcim_tree.h).
void BM_PairedRatio(benchmark::State& state) {
  const Tree& t = tree();
  qm::bench::PairedRatios ratios;
  for (auto _ : state) {
    if (!ratios.pair(t, [&t] { return scanOnce(t); })) {
      state.SkipWithError("the scan failed or missed photos");
      return;
    }
  }
  ratios.report(state);
}
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
