#!/usr/bin/env bash
# A page call's latency on the HTTP bridge (the preview server in the
# window's mode, with its one-time code traded for the secret), alone and
# while 200 connections each drip a request head a byte a second:
# bench/bridge/slow_clients.mjs. QM_CALLS calls each (default 40).
set -euo pipefail
source "$(dirname "$0")/build.sh" preview-server
node bench/bridge/slow_clients.mjs "$build/tools/preview-server" "${QM_CALLS:-40}"
