// ScanPhotos over a generated DCIM tree of 20,000 entries against the floor:
// a walk of the same folders that reads the first 4 KiB of every file and
// nothing else (no parsing, hashing, sorting or records). bench/run-scan.sh
// prints the ratio; the goal is at most 1.5. The tree: dcim_tree.h.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

// The ratio from back-to-back pairs, floor then scan, so that load from
// other work on a shared machine falls on both sides of each pair alike.
// Reported as the median over the pairs.
void BM_PairedRatio(benchmark::State& state) {
  const Tree& t = tree();
  std::vector<double> ratios;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    floorOnce(t);
    const auto t1 = Clock::now();
    if (!scanOnce(t)) {
      state.SkipWithError("the scan failed or missed photos");
      return;
    }
    const auto t2 = Clock::now();
    ratios.push_back(std::chrono::duration<double>(t2 - t1) / std::chrono::duration<double>(t1 - t0));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
