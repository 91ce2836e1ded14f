#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Parlowen.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(g++ cmake ninja-build qt6-base-dev libsqlite3-dev libgtest-dev libgmock-dev
          libbenchmark-dev libssl-dev python3 dbus neomutt xvfb xdotool)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
