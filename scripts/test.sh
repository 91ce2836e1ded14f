#!/usr/bin/env bash
# Builds Parlowen with the given preset (default: "default") and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset" -j"$(nproc)"
