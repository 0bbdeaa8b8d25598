#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (not part of the default build):
#   tests/fuzz/build.sh [out-dir]      (default: build-fuzz beside the sources)
# Then run, for example:
#   mkdir -p build-fuzz/corpus-exif
#   build-fuzz/fuzz_exif -max_total_time=600 -dict=tests/fuzz/exif.dict \
#       build-fuzz/corpus-exif tests/fuzz/corpus-exif
# (new inputs go to the first folder; the seeds in tests/fuzz stay as they are)
# libstdc++ 12's <expected> needs conditionally trivial destructors, which
# clang implements from version 16 on (clang 14 rejects every Result<T>):
# the newest clang++-NN found is used, or $CXX. clang 16 still reports an
# older concepts level than <expected> checks for; the -U/-D pair below
# lets it through.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"

cxx=${CXX:-}
if [ -z "$cxx" ]; then
  for v in 19 18 17 16; do
    if command -v "clang++-$v" >/dev/null; then cxx=clang++-$v; break; fi
  done
fi
[ -n "$cxx" ] || { echo "build.sh: clang++ 16 or newer is needed (apt-get install clang-16 libclang-rt-16-dev)" >&2; exit 1; }

flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -U__cpp_concepts -D__cpp_concepts=202002L -I"$root/src")

exif_sources=(photo.cpp photo_reader.cpp hash.cpp hash_openssl.cpp error.cpp)
"$cxx" "${flags[@]}" "$here/fuzz_exif.cpp" "${exif_sources[@]/#/$root/src/core/}" -lcrypto -o "$out/fuzz_exif"
echo "built $out/fuzz_exif"

journal_sources=(session.cpp session_json.cpp json_read.cpp json_write.cpp utf8.cpp timefmt.cpp records.cpp
                 error.cpp firmware.cpp hash.cpp hash_openssl.cpp asset_tree.cpp photo.cpp photo_reader.cpp
                 photo_eligible.cpp)
facts="$out/firmware_facts.cpp"  # the manifest's digests; their values do not matter here
cat > "$facts" <<'CPP'
#include "core/firmware_facts.h"
namespace qm {
const std::array<ImageFacts, 5> kImageFacts = {{{0, ""}, {0, ""}, {0, ""}, {0, ""}, {0, ""}}};
}
CPP
"$cxx" "${flags[@]}" "$here/fuzz_journal.cpp" "${journal_sources[@]/#/$root/src/core/}" "$facts" -lcrypto \
  -o "$out/fuzz_journal"
echo "built $out/fuzz_journal"
# Run, for example:
#   mkdir -p build-fuzz/corpus-journal
#   build-fuzz/fuzz_journal -max_total_time=600 build-fuzz/corpus-journal tests/fuzz/corpus-journal
