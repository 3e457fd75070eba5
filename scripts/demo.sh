#!/usr/bin/env bash
# Installs what is missing, builds, and opens the text viewer on the demo text.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh default
cd samples
KALO_KEYCOMMANDS=run exec ../build/txtview/kalotxt demo.txt
