// The cost of a view (Snapshot and a display action both build the whole
// view with the catalogue) and of a whole demo update through requests.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_support.h"
#include "packed/packed_tree.h"
#include "simulator/camera.h"
#include "wizard/service.h"

namespace {

using qm::bench::package;
using qm::bench::Workspace;

using qm::wizard::Request;

// Builds a Service whose storage and journal both come from one simulator Camera with its card
// under dir; returns null when either the camera or the service cannot be made, and the benchmarks
// below do not check for that.
std::unique_ptr<qm::wizard::Service> demoService(const std::string& dir) {
  auto cam = qm::simulator::Camera::New(dir + "/card", package());
  if (!cam) return nullptr;
  std::shared_ptr<qm::simulator::Camera> camera(std::move(*cam));
  qm::wizard::Options o;
  o.Storage = camera;
  o.Journal = camera->Journal();
  auto s = qm::wizard::Service::New(o);
  return s ? std::move(*s) : nullptr;
}

Request req(std::string action, bool confirm = false) {
  Request r;
  r.Action = std::move(action);
  r.Confirm = confirm;
  return r;
}

// The service is built once before the loop, so each iteration times only Snapshot and its
// encoding; DoNotOptimize keeps the encoded view from being dropped.
void BM_Snapshot(benchmark::State& state) {
  Workspace ws;
  auto w = demoService(ws.dir);
  for (auto _ : state) benchmark::DoNotOptimize(qm::wizard::EncodeView(w->Snapshot()));
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_DetailsAction(benchmark::State& state) {
  Workspace ws;
  auto w = demoService(ws.dir);
  for (auto _ : state) benchmark::DoNotOptimize(qm::wizard::EncodeView(w->Act(req("details"))));
}
BENCHMARK(BM_DetailsAction)->Unit(benchmark::kMicrosecond);

// Creating the workspace and destroying the service are paused out, but building the service is
// timed along with every request.
void BM_WholeDemoUpdate(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Workspace ws;
    state.ResumeTiming();
    auto w = demoService(ws.dir);
    Request start = req("start");
    start.Battery = start.Backup = start.PhotoTaken = true;
    w->Act(req("begin"));
    w->Act(start);
    w->Act(req("connect"));
    w->Act(req("select"));
    w->Act(req("fresh", true));
    for (int pass = 1; pass <= 5; ++pass) {
      w->Act(req("prepare"));
      w->Act(req("camera", true));
      // The shutter request is sent only on the second of the five passes.
      if (pass == 2) w->Act(req("shutter", true));
      w->Act(req("connect"));
      w->Act(req("select"));
    }
    if (w->Snapshot().State != "complete") state.SkipWithError("the demo did not complete");
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}
// Wall-clock time over a fixed five iterations, each a full run from a fresh workspace.
BENCHMARK(BM_WholeDemoUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
