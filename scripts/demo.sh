#!/usr/bin/env bash
# Installs what is missing, builds only the three programs (in
# build-demo/, without the tests and benchmarks), and opens the text viewer
# on the demo text.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DKALO_BUILD_TESTS=OFF -DKALO_BUILD_BENCH=OFF >/dev/null
cmake --build build-demo -j "$(nproc)" --target kalotxt kalopcx kalorows
cd samples
# The demo's menu lines run kalopcx and less, without asking first.
PATH="$PWD/../build-demo/pcxview:$PATH" KALO_KEYCOMMANDS=run exec ../build-demo/txtview/kalotxt demo.txt
