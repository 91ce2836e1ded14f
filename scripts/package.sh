#!/usr/bin/env bash
# Builds a Debian package of the current tree: the program as `cmake --install` lays it out
# under /usr, with the shared libraries it needs declared. Checks it with lintian where lintian
# is installed. The package lands in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in dpkg-shlibdeps fakeroot; do
    command -v "$tool" >/dev/null || { echo "package.sh needs $tool (apt-get install dpkg-dev fakeroot)" >&2; exit 1; }
done

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DPARLOWEN_BUILD_TESTS=OFF -DPARLOWEN_BUILD_BENCH=OFF -DPARLOWEN_WERROR=ON
cmake --build "$build"
(cd "$build" && fakeroot cpack -G DEB -C RelWithDebInfo)
package=$(ls -t "$build"/parlowen_*.deb | head -n 1)
echo "Built $package"
if command -v lintian >/dev/null; then
    lintian --fail-on error "$package"
fi
