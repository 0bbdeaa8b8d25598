# Sourced by the run-*.sh scripts: installs what is missing and builds the
# named benchmark targets in a Release tree ($QM_BENCH_BUILD, default
# build-bench), whose folder is then in $build.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/deps
build=${QM_BENCH_BUILD:-build-bench}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
cmake --build "$build" --target "$@"
