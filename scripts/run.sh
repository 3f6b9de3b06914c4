#!/bin/bash
# Installs the packages, builds a Release tree and starts VQ.
#
#   scripts/run.sh            VQ on its own program folder (real cameras)
#   scripts/run.sh --demo [N] VQ on a fresh folder with N simulated cameras
#                             (default 4) on loopback, open in the live grid
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = "--demo" ]; then
  shift
  exec bash scripts/demo.sh "$@"
fi
BUILD=${VQ_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
exec "$BUILD/app/VQ" "$@"
