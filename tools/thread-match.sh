#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine with THREADS search threads against itself with one thread
# (both over UCI, default hash, no pondering) with cutechess-cli, each opening
# of an EPD file played with both colours, and prints cutechess-cli's score
# and Elo lines.
#
#   tools/thread-match.sh CUTECHESS_CLI THREADS [GAMES [TC [OPENINGS]]]
#
# GAMES defaults to 400, TC to 10+0.1 (10 seconds a game plus 0.1 a move).
# The environment may set ENGINE (default build/marbeval), MATCH_DIR (default
# a new directory under /tmp; it receives games.pgn and match.log) and
# MATCH_CONCURRENCY (default: 12 cores / (THREADS + 1) games at once). E.g.
#
#   tools/thread-match.sh ../shared/tools/cutechess/cutechess-cli 4 400 10+0.1 openings.epd
set -uo pipefail
cutechess=${1:?path of cutechess-cli}
threads=${2:?number of threads}
games=${3:-400}
tc=${4:-10+0.1}
openings=${5:-}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/marbeval}")
dir=${MATCH_DIR:-$(mktemp -d /tmp/marbeval-thread-match-XXXXXX)}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
concurrency=${MATCH_CONCURRENCY:-$((12 / (threads + 1) > 0 ? 12 / (threads + 1) : 1))}
[ -x "$engine" ] || { echo "thread-match: no engine at $engine"; exit 2; }

book=()
[ -n "$openings" ] && book=(-openings file="$(realpath "$openings")" format=epd order=random)

# The engines run in the match directory, which holds no book file.
(cd "$dir" && "$cutechess" \
  -engine cmd="$engine" proto=uci name="Threads$threads" option.Threads="$threads" \
  -engine cmd="$engine" proto=uci name=Threads1 option.Threads=1 \
  -each tc="$tc" -games "$games" -repeat -concurrency "$concurrency" -recover \
  "${book[@]}" -pgnout "$dir/games.pgn") >"$dir/match.log" 2>&1
status=$?
grep -E '^(Score of|Elo difference|Finished match)' "$dir/match.log" | tail -3
echo "thread-match: $(grep -c '^\[Result ' "$dir/games.pgn" 2>/dev/null || echo 0) games (files in $dir)"
exit $status
