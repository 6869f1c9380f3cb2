#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs with apt-get what the tests need beyond the machine image.
# Packages already present are skipped, so a second run costs nothing.
set -euo pipefail
# GoogleTest for the unit tests; dpkg-dev and file for cpack's Debian package,
# man-db for reading its manual pages, lintian for checking it; libfathom-dev
# for the Syzygy tablebases; xdotool makes a move on xboard's board in the
# analysis test.
packages=(xboard xvfb fairymax polyglot clang libclang-rt-14-dev libgtest-dev dpkg-dev file man-db lintian
          libfathom-dev xdotool)
# The web build (tools/web-tests.sh): emscripten, Chromium, Node.js and npm.
packages+=(emscripten chromium nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The network trainer (trainer/) and its tests: PyTorch and NumPy for Debian's
# python3, gnuplot for the picture of the loss.
packages+=(python3-torch python3-numpy gnuplot-nox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The engine's wasm build and its Node.js tests run on Node.js 18 (Debian 12's);
# the page's build (Vite 7) and the browser tests (playwright-core) need 20.19
# or later, or 22.12 or later: with an older one they are skipped.
if command -v node >/dev/null 2>&1 && ! node "$(dirname "$0")/../web/check-node.cjs"; then
  echo "install-deps: those tests will be skipped" >&2
fi
