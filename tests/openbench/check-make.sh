#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine the way a distributed testing framework's worker does: in a
# fresh copy of the source tree (the files git tracks or would track, or every
# file outside the build directories), "make -j EXE=NAME CXX=COMPILER" with a
# relative EXE; then checks that the binary is where EXE says and that its
# "bench" prints the expected node count and a speed.
#
#   tests/openbench/check-make.sh SOURCE_DIR WORK_DIR EXPECTED_NODES [CXX] [JOBS]
#
# Exits 77 (skipped) without make.
set -euo pipefail
source=$(cd "${1:?source directory}" && pwd)
work=${2:?work directory}
expected=${3:?expected node count}
compiler=${4:-g++}
jobs=${5:-4}
if ! command -v make >/dev/null 2>&1; then
  echo "check-make: make is not installed; skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work/clone" "$work/engines"
work=$(cd "$work" && pwd)
if git -C "$source" rev-parse --show-toplevel 2>/dev/null | grep -qx "$source"; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -f "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$work/clone"
else
  (cd "$source" && tar --exclude='./build*' --exclude=./.git -cf - .) | tar -xf - -C "$work/clone"
fi

# The worker runs make in the folder of the Makefile, EXE relative to it.
# -j takes a count here so that the test keeps to its share of the machine.
if ! (cd "$work/clone" && make -j"$jobs" EXE=../engines/marbeval-dev CXX="$compiler") >"$work/make.log" 2>&1; then
  tail -40 "$work/make.log"
  echo "check-make: make failed; log in $work/make.log"
  exit 1
fi
binary="$work/engines/marbeval-dev"
[ -x "$binary" ] || { echo "check-make: no executable at EXE ($binary)"; exit 1; }

(cd "$work/engines" && ./marbeval-dev bench) >"$work/bench.log" 2>&1
cat "$work/bench.log"
failures=0
grep -qx "Nodes searched: $expected" "$work/bench.log" || {
  echo "check-make: FAIL: bench does not print \"Nodes searched: $expected\""
  failures=1
}
grep -qE '^Nodes/second: [0-9]+$' "$work/bench.log" || {
  echo "check-make: FAIL: bench prints no \"Nodes/second: N\" line"
  failures=1
}
[ $failures -eq 0 ] || exit 1
echo "check-make: make -j EXE=... CXX=$compiler built the engine, and its bench is right"
