// The "select" action through the bridge, as the page sends it, on a card
// whose DCIM tree holds 20,000 entries: the card list, the photo scan, the
// release check, the preflight, the journal save and the view's JSON. It is
// measured against the floor of the scan benchmark (the first 4 KiB of
// every file read), in process and through the HTTP bridge on 127.0.0.1
// (the preview server's and the Windows window's); bench/run-select.sh
// prints both ratios, goal at most 1.5.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/storage.h"
#include "dcim_tree.h"
#include "packed/packed_tree.h"
#include "shell/http_host.h"
#include "shell/socket.h"
#include "wizard/bridge.h"
#include "wizard/service.h"

namespace {

using qm::bench::floorOnce;
using qm::bench::Tree;
using qm::bench::tree;

// One FAT32 card mounted at the tree's root.
class OneCard final : public qm::Storage {
 public:
  explicit OneCard(std::string root) {
    card_.ID = "BENCH-CARD";
    card_.Path = std::move(root);
    card_.Label = "BENCH";
    card_.FS = "FAT32";
    card_.Capacity = 64ULL << 30;
    card_.Available = 32ULL << 30;
    card_.Unit = 32768;
    card_.External = true;
  }
  qm::Status Eject(const qm::Context&, const qm::Target&) override {
    return qm::failFault(qm::FaultCode::manual_eject, "bench");
  }
  qm::Result<qm::Target> Inspect(const qm::Context&, const std::string&) override { return card_; }
  qm::Result<std::vector<qm::Target>> List(const qm::Context&) override { return std::vector<qm::Target>{card_}; }

 private:
  qm::Target card_;
};

// A service on the card list, one "select" away from the review screen.
struct OnCardList {
  qm::bench::Workspace ws;
  std::unique_ptr<qm::wizard::Service> service;

  explicit OnCardList(const Tree& t) {
    qm::wizard::Options o;
    o.Storage = std::make_shared<OneCard>(t.root);
    o.Journal = ws.dir + "/session.json";
    o.Package = std::make_shared<const qm::Package>(qm::bench::package());
    auto s = qm::wizard::Service::New(o);
    if (!s) std::abort();
    service = std::move(*s);
    act(R"({"Action":"begin"})");
    act(R"({"Action":"start","Battery":true,"Backup":true,"PhotoTaken":true})");
  }
  std::string act(std::string_view body) {
    auto answer = qm::wizard::CallPosted(*service, qm::wizard::Method::Act, body);
    if (!answer) std::abort();
    return std::move(answer->json);
  }
};

// The same service behind the HTTP bridge, as the preview server serves
// it: the page's call is a POST on a connection of its own.
struct OverHttp {
  OnCardList rig;
  qm::shell::HttpHost host{qm::shell::HttpHostSettings{.files = &qm::packed::Frontend()}};
  int port = 0;
  std::thread serving;

  explicit OverHttp(const Tree& t) : rig(t) {
    auto bound = host.Bind(0);
    if (!bound) std::abort();
    port = *bound;
    serving = std::thread([this] { host.Serve(*rig.service); });
  }
  ~OverHttp() {
    host.StopNow();
    serving.join();
  }
  OverHttp(const OverHttp&) = delete;
  OverHttp& operator=(const OverHttp&) = delete;

  // The answer's body; empty unless it came whole with status 200.
  std::string act(std::string_view body) const {
    using Clock = qm::shell::Socket::Clock;
    auto s = qm::shell::ConnectLoopback(port);
    if (!s) return {};
    const std::string request = "POST /api/Act HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nX-Quellmark-Preview: 1\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
    if (!s->sendAll(request, Clock::now() + std::chrono::seconds(10))) return {};
    std::string answer;
    char buf[64 * 1024];
    for (;;) {
      auto n = s->receive(buf);
      if (!n || *n == 0) break;
      answer.append(buf, *n);
    }
    const auto end = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 200") || end == std::string::npos) return {};
    return answer.substr(end + 4);
  }
};

constexpr std::string_view kSelect = R"({"Action":"select","Index":0})";

// One select; false unless it reached the review screen.
template <class Rig>
bool selectOnce(Rig& rig) {
  const std::string view = rig.act(kSelect);
  benchmark::DoNotOptimize(view);
  return view.find(R"("State":"review")") != std::string::npos;
}

template <class Rig>
void BM_Select(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<Rig>(t);
    state.ResumeTiming();
    if (!selectOnce(*rig)) {
      state.SkipWithError("select did not reach the review screen");
      return;
    }
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
  }
}
BENCHMARK_TEMPLATE(BM_Select, OnCardList)->Name("BM_Select")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Select, OverHttp)->Name("BM_SelectOverHttp")->Unit(benchmark::kMillisecond)->UseRealTime();

// Floor then select, pair by pair, as in the scan benchmark.
template <class Rig>
void BM_PairedRatio(benchmark::State& state) {
  const Tree& t = tree();
  qm::bench::PairedRatios ratios;
  for (auto _ : state) {
    auto rig = std::make_unique<Rig>(t);
    if (!ratios.pair(t, [&rig] { return selectOnce(*rig); })) {
      state.SkipWithError("select did not reach the review screen");
      return;
    }
  }
  ratios.report(state);
}
BENCHMARK_TEMPLATE(BM_PairedRatio, OnCardList)
    ->Name("BM_PairedRatio")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(31);
BENCHMARK_TEMPLATE(BM_PairedRatio, OverHttp)
    ->Name("BM_PairedRatioOverHttp")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(31);

}  // namespace

BENCHMARK_MAIN();
