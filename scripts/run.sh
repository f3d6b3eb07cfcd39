#!/usr/bin/env bash
# Install, build (Release) and start Zelto.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/env.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_TESTS=OFF -DZELTO_BENCH=OFF
cmake --build build/release -j "$JOBS" --target Zelto
exec build/release/Zelto_artefacts/Release/Zelto
