# Sourced by the run-*.sh scripts: installs what is missing and builds the
# named benchmark targets in the benchmarks' Release tree (scripts/build
# bench: $QM_BENCH_BUILD, default build-bench), whose folder is then in
# $build.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/deps
build=${QM_BENCH_BUILD:-build-bench}
./scripts/build bench "$@"
