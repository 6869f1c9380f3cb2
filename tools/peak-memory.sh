#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak resident memory of the engine (GNU time -v) over a UCI search of the
# start position to depth 10, with the default hash and with each size given
# in MB, at one thread and at THREADS threads (default 8).
#
#   tools/peak-memory.sh [BUILD_DIR [MB ...]]     (default: build 512)
set -euo pipefail
cd "$(dirname "$0")/.."
engine=$(cd "${1:-build}" && pwd)/marbeval
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(512)
threads=${THREADS:-8}
[ -x /usr/bin/time ] || { echo "peak-memory: needs /usr/bin/time (Debian package time)"; exit 1; }
work=$(mktemp -d /tmp/marbeval-memory-XXXXXX)
trap 'rm -rf "$work"' EXIT
for mb in default "${sizes[@]}"; do
  for t in 1 "$threads"; do
    hash=""
    [ "$mb" = default ] || hash="setoption name Hash value $mb"
    {
      printf 'uci\n%s\nsetoption name Threads value %s\nisready\nposition startpos\ngo depth 10\n' "$hash" "$t"
      sleep 0.2
      while ! grep -q bestmove "$work/out" 2>/dev/null; do sleep 0.1; done
      echo quit
    } | (cd "$work" && /usr/bin/time -v -o "$work/time" "$engine" >"$work/out")
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time")
    echo "hash $mb threads $t peak $((kb / 1024)) MB"
    rm -f "$work/out"
  done
done
