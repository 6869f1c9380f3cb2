#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures the engine's resources and prints one line per figure:
#   - peak resident memory over a whole self-played game (GNU time -v), once
#     without and once with pondering;
#   - start-up time to the first answer: from the start of the process to the
#     feature line in answer to "xboard", median of 200 runs (startup_bench).
#
#   bench/resources.sh [BUILD_DIR]     (default: build)
#
# Installs Debian's "time" package when /usr/bin/time is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
engine=$(cd "${1:-build}" && pwd)/marbeval
[ -x "$engine" ] || { echo "resources: no engine at $engine (build it first)"; exit 1; }
if [ ! -x /usr/bin/time ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq time >/dev/null
fi
work=$(mktemp -d /tmp/marbeval-resources-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A game the engine plays against itself: "go" makes it play the side to move.
# Each line is sent only after the previous move, so every search runs to its
# depth; the game ends after 120 plies or at mate or draw.
selfplay() {
  local ponder=$1
  {
    echo "xboard"
    echo "$ponder"
    echo "sd 7"
    for _ in $(seq 120); do
      echo "go"
      sleep 0.15
    done
    echo "quit"
  } | /usr/bin/time -v -o "$work/time.txt" "$engine" >"$work/game.txt"
  local kb plies
  kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  plies=$(grep -c '^move ' "$work/game.txt" || true)
  printf 'peak resident memory, self-played game of %d plies (%s): %d kB (%.1f MB)\n' \
    "$plies" "$ponder" "$kb" "$(echo "$kb / 1024" | bc -l)"
}
selfplay easy
selfplay hard

# Start-up: from the start of the process to the end of the feature line.
"$(dirname "$engine")/startup_bench" "$engine"
