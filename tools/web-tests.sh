#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The engine in the browser, built and tested: marbeval.js and marbeval.wasm
# with Debian's emscripten (in build-web/, copied to web/public/engine and
# web/package), the page's npm packages (npm ci) and the page (web/dist),
# then the Node.js tests (the wasm engine against the native build/marbeval,
# when there is one) and the browser tests (headless Chromium, driven by
# playwright-core). Where emscripten, Node.js, npm or Chromium is missing it
# says so and skips, with exit status 0.
#
#   tools/web-tests.sh            build and run every test
#   tools/web-tests.sh --no-browser   skip the browser tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip() {
  echo "web-tests: SKIP: $*"
  exit 0
}

browser=1
[ "${1:-}" = "--no-browser" ] && browser=0

command -v em++ >/dev/null 2>&1 || skip "no em++ (the Debian package emscripten; tools/install-deps.sh installs it)"
command -v emcmake >/dev/null 2>&1 || skip "no emcmake (the Debian package emscripten)"
command -v node >/dev/null 2>&1 || skip "no node (Node.js 18 or later)"
command -v npm >/dev/null 2>&1 || skip "no npm"
major=$(node -p 'process.versions.node.split(".")[0]')
[ "$major" -ge 18 ] || skip "Node.js $major is too old (18 or later)"

# Debian's em++ finds its acorn module there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

echo "web-tests: building the engine with emscripten"
emcmake cmake -S web/engine -B build-web -DCMAKE_BUILD_TYPE=Release >build-web.log 2>&1 || {
  cat build-web.log
  exit 1
}
cmake --build build-web -j "$(nproc)"
rm -f build-web.log

echo "web-tests: the page's packages and the page"
(cd web && npm ci --no-audit --no-fund && npm run build)
# The page's load size: what a browser fetches, and gzipped as most servers send it.
(cd web/dist && find . -type f -printf '%s\n' | awk '{ s += $1 } END { printf "web-tests: page size %.0f KiB", s / 1024 }' &&
  find . -type f -exec gzip -9c {} \; | wc -c | awk '{ printf ", %.0f KiB gzipped\n", $1 / 1024 }')

native="${MARBEVAL_NATIVE:-$root/build/marbeval}"
[ -x "$native" ] || echo "web-tests: no native engine at $native: the comparisons with it are skipped (build it first)"
echo "web-tests: the Node.js tests"
(cd web && MARBEVAL_NATIVE="$native" npm run --silent test:node)

if [ $browser -eq 0 ]; then
  echo "web-tests: browser tests not asked for"
  exit 0
fi
chromium=""
for name in chromium chromium-browser; do
  command -v "$name" >/dev/null 2>&1 && chromium=$(command -v "$name") && break
done
[ -n "${CHROMIUM:-}" ] && chromium=$CHROMIUM
[ -n "$chromium" ] || skip "no Chromium for the browser tests (the Debian package chromium; tools/install-deps.sh installs it)"
echo "web-tests: the browser tests in $chromium"
(cd web && CHROMIUM="$chromium" npm run --silent test:browser)
echo "web-tests: all passed"
