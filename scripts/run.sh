#!/bin/bash
# Installs the packages, builds a Release tree and starts VQ.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${VQ_RUN_BUILD_DIR:-build-release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVQ_BUILD_TESTS=OFF -DVQ_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
if [ -x "$BUILD/app/VQ" ]; then
  exec "$BUILD/app/VQ" "$@"
else
  echo "VQ's libraries are built; the program window arrives with the application shell."
fi
