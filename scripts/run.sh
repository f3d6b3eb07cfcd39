#!/usr/bin/env bash
# Install, build (Release) and start Zelto. The build folder is configured
# once; after that only what changed is built again (ninja configures anew
# by itself when a CMakeLists.txt or the set of sources changes).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
. scripts/env.sh
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELTO_TESTS=OFF -DZELTO_BENCH=OFF
fi
cmake --build build/release -j "$JOBS" --target Zelto
exec build/release/Zelto_artefacts/Release/Zelto
