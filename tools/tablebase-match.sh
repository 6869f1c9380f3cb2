#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine with the Syzygy tables against itself without them, from
# balanced endgames of 5 to 7 pieces (tools/endgames.epd, made by
# tools/make-endgame-epd.py), each opening with both colours, and prints the
# score of the engine with tables and cutechess-cli's Elo estimate.
#
#   tools/tablebase-match.sh CUTECHESS_CLI [TABLES [GAMES [TC]]]
#
# TABLES defaults to shared/data/syzygy beside the checkout (or its worktree
# folder); GAMES to 120 (two per opening); TC to 0/10+0.1. The environment may
# set ENGINE (default build/marbeval), OPENINGS (default tools/endgames.epd),
# MATCH_DIR (default a new directory under /tmp, for games.pgn and match.log)
# and MATCH_CONCURRENCY (default 2). Pin it to cores, for example:
#
#   taskset -c 0-1 tools/tablebase-match.sh ../shared/tools/cutechess/cutechess-cli
set -uo pipefail
cutechess=${1:?path of cutechess-cli}
root=$(cd "$(dirname "$0")/.." && pwd)
default_tables=$root/../shared/data/syzygy
[ -d "$default_tables" ] || default_tables=$root/../../shared/data/syzygy
tables=$(realpath -m "${2:-$default_tables}")
games=${3:-120}
tc=${4:-0/10+0.1}
engine=$(realpath "${ENGINE:-$root/build/marbeval}")
openings=$(realpath "${OPENINGS:-$root/tools/endgames.epd}")
dir=${MATCH_DIR:-$(mktemp -d /tmp/marbeval-tb-match-XXXXXX)}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
[ -f "$tables/KQvKR.rtbw" ] || { echo "tablebase-match: no tables in $tables"; exit 2; }

"$cutechess" \
  -engine cmd="$engine" proto=uci name=Marbeval-TB option.SyzygyPath="$tables" \
  -engine cmd="$engine" proto=uci name=Marbeval \
  -each tc="$tc" option.OwnBook=false \
  -games "$games" -repeat -concurrency "${MATCH_CONCURRENCY:-2}" -recover \
  -openings file="$openings" format=epd order=sequential \
  -pgnout "$dir/games.pgn" >"$dir/match.log" 2>&1
status=$?
grep -E '^Score of|^Elo difference|^Finished' "$dir/match.log" | tail -3
echo "games: $dir/games.pgn"
exit $status
