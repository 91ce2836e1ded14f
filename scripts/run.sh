#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks, builds Parlowen and starts it: with windows on a
# desktop, headless (serving newsreaders until Ctrl+C) where there is no display. Arguments go to
# the program, for example: scripts/run.sh --local-port=1119
# Safe to run again: installed packages are skipped and the build only redoes what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Only running the program needs these: the desktop's opener for the help page, and the Qt
# platform plugin for Wayland sessions (the X11 one comes with the build packages).
runtime=(xdg-utils qt6-wayland)
missing=()
for p in "${runtime[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake --preset default >/dev/null
cmake --build --preset default --target parlowen
exec build/default/app/parlowen "$@"
