#!/usr/bin/env bash
# The cost of a view, of a display action, and of a whole demo update.
set -euo pipefail
source "$(dirname "$0")/build.sh" wizard_bench
"$build/bench/wizard_bench"
