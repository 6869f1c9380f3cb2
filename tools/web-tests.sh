#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The engine in the browser, built and tested: both wasm builds (marbeval.js
# and marbeval-threads.js, with their .wasm) with Debian's emscripten (in
# build-web/, copied to web/public/engine and web/package), the page's npm
# packages (npm ci) and the page (web/dist); then the Node.js tests (the wasm
# engine against the native build/marbeval, when there is one) and the
# browser tests (headless Chromium, driven by playwright-core). Where a tool
# is missing it says so and skips, with exit status 0, or
# $WEB_TESTS_SKIP_STATUS (CTest sets 77, its skip).
#
#   tools/web-tests.sh                 build and run every test
#   tools/web-tests.sh --no-browser    skip the browser tests
#   tools/web-tests.sh build|node|browser   one step (CTest runs them as Web.*)
#
# The engine and its Node.js tests need Node.js 18 or later; the page's build
# (Vite 7) and the browser tests (playwright-core) need 20.19 or later, or
# 22.12 or later.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

skip() {
  echo "web-tests: SKIP: $*"
  exit "${WEB_TESTS_SKIP_STATUS:-0}"
}

browser=1
step=all
for arg in "$@"; do
  case $arg in
    --no-browser) browser=0 ;;
    build | node | browser | all) step=$arg ;;
    *)
      echo "usage: tools/web-tests.sh [--no-browser] [build|node|browser]" >&2
      exit 2
      ;;
  esac
done

command -v em++ >/dev/null 2>&1 || skip "no em++ (the Debian package emscripten; tools/install-deps.sh installs it)"
command -v emcmake >/dev/null 2>&1 || skip "no emcmake (the Debian package emscripten)"
command -v node >/dev/null 2>&1 || skip "no node (Node.js 18 or later)"
command -v npm >/dev/null 2>&1 || skip "no npm"
version=$(node -p 'process.versions.node')
node -e 'const [a] = process.versions.node.split(".").map(Number); process.exit(a >= 18 ? 0 : 1)' ||
  skip "Node.js $version is too old for the engine's tests (18 or later)"
pageNode=1
pageWhy=$(node web/check-node.cjs 2>&1) || pageNode=0

build() {
  echo "web-tests: building the engine with emscripten"
  emcmake cmake -S web/engine -B build-web -DCMAKE_BUILD_TYPE=Release >build-web.log 2>&1 || {
    cat build-web.log
    exit 1
  }
  cmake --build build-web -j "$(nproc)"
  rm -f build-web.log
  if [ $pageNode -eq 0 ]; then
    echo "web-tests: $pageWhy: the page is not built"
    return
  fi
  echo "web-tests: the page's packages and the page"
  (cd web && npm ci --no-audit --no-fund && npm run build)
  # The page's load size: what a browser fetches, and gzipped as most servers send it.
  (cd web/dist && find . -type f -printf '%s\n' | awk '{ s += $1 } END { printf "web-tests: page size %.0f KiB", s / 1024 }' &&
    find . -type f -exec gzip -9c {} \; | wc -c | awk '{ printf ", %.0f KiB gzipped\n", $1 / 1024 }')
}

nodeTests() {
  [ -f web/package/marbeval.wasm ] || skip "no engine in web/package: run tools/web-tests.sh build first"
  native="${MARBEVAL_NATIVE:-$root/build/marbeval}"
  [ -x "$native" ] || echo "web-tests: no native engine at $native: the comparisons with it are skipped (build it first)"
  echo "web-tests: the Node.js tests"
  (cd web && MARBEVAL_NATIVE="$native" node --test tests/node/)
}

browserTests() {
  [ $pageNode -eq 1 ] || skip "$pageWhy"
  chromium=""
  for name in chromium chromium-browser; do
    command -v "$name" >/dev/null 2>&1 && chromium=$(command -v "$name") && break
  done
  [ -n "${CHROMIUM:-}" ] && chromium=$CHROMIUM
  [ -n "$chromium" ] || skip "no Chromium for the browser tests (the Debian package chromium; tools/install-deps.sh installs it)"
  [ -f web/dist/engine/marbeval-threads.wasm ] || skip "the page is not built: run tools/web-tests.sh build first"
  echo "web-tests: the browser tests in $chromium"
  (cd web && CHROMIUM="$chromium" node --test --test-concurrency=1 tests/browser/)
}

case $step in
  build) build ;;
  node) nodeTests ;;
  browser) browserTests ;;
  all)
    build
    nodeTests
    if [ $browser -eq 0 ]; then
      echo "web-tests: browser tests not asked for"
      exit 0
    fi
    browserTests
    ;;
esac
echo "web-tests: $step passed"
