// Hash over the whole package (about 13 MB) against OpenSSL's own SHA-256 on
// the same bytes in the same process, and the cost of one Stage (which
// re-validates all five images).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "base/hash.h"
#include "core/firmware.h"
#include "packed/packed_tree.h"

namespace {

// The package is loaded once per process, and the benchmarks abort rather than run if loading
// fails.
const qm::Package& package() {
  static const qm::Package pkg = [] {
    auto p = qm::LoadPackage(qm::packed::Assets());
    if (!p) std::abort();
    return *p;
  }();
  return pkg;
}

// Concatenates every payload, in Payloads order, into one buffer that is built once, outside
// timing, so both hash benchmarks read identical bytes.
const std::vector<std::uint8_t>& allBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out;
    for (const auto& p : package().Payloads) out.insert(out.end(), p.Data.bytes().begin(), p.Data.bytes().end());
    return out;
  }();
  return bytes;
}

void BM_Hash(benchmark::State& state) {
  const auto& bytes = allBytes();
  for (auto _ : state) benchmark::DoNotOptimize(qm::Hash(bytes));
  // The byte count lets the library report throughput that compares directly with the OpenSSL run.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_Hash)->Unit(benchmark::kMillisecond);

void BM_OpenSSLSha256(benchmark::State& state) {
  const auto& bytes = allBytes();
  for (auto _ : state) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    // Each iteration creates and frees its own digest context, so setup cost is timed along with
    // hashing.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(ctx, md.data(), &len);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_OpenSSLSha256)->Unit(benchmark::kMillisecond);

void BM_Stage(benchmark::State& state) {
  const auto& pkg = package();
  // The result is kept only so that the call is not optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(pkg.Stage(1));
}
BENCHMARK(BM_Stage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
