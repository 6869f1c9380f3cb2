#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Nodes per second summed over the threads, and time to depth, on the search
# benchmark's positions with 1, 2, 4 and 8 threads (or the counts given):
# one line per thread count with knps, its ratio to one thread, and the
# seconds until the main thread finished each position's last iteration.
#
#   tools/thread-scaling.sh [BUILD_DIR [THREADS ...]]     (default: build 1 2 4 8)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${1:-build}/search_bench
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1 2 4 8)
[ -x "$bench" ] || { echo "thread-scaling: no $bench (build it first)"; exit 1; }
base=""
for t in "${counts[@]}"; do
  out=$("$bench" "$t" --positions)
  knps=$(awk '/^search knps:/ { print $3 }' <<<"$out")
  [ -n "$base" ] || base=$knps
  seconds=$(awk '/^position/ { printf "%s ", $8; total += $8 } END { printf "total %.3f", total }' <<<"$out")
  printf 'threads %d knps %s ratio %.2f time-to-depth %s\n' "$t" "$knps" \
    "$(awk -v a="$knps" -v b="$base" 'BEGIN { print a / b }')" "$seconds"
done
