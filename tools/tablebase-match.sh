#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine with the Syzygy tables against itself without them, from
# balanced endgames of 5 to 7 pieces (tools/endgames.epd, made by
# tools/make-endgame-epd.py), each opening with both colours, and prints the
# score of the engine with tables and cutechess-cli's Elo estimate.
#
#   tools/tablebase-match.sh CUTECHESS_CLI [TABLES [GAMES [TC]]]
#
# TABLES defaults to MARBEVAL_SYZYGY_PATH, or else shared/data/syzygy beside
# the checkout (or its worktree folder); GAMES to 120 (two per opening); TC to 0/10+0.1. The environment may
# set ENGINE (default build/marbeval), OPENINGS (default tools/endgames.epd),
# MATCH_DIR (default a new directory under /tmp, for games.pgn and match.log)
# and MATCH_CONCURRENCY (default 2). Pin it to cores, for example:
#
#   taskset -c 0-1 tools/tablebase-match.sh ../shared/tools/cutechess/cutechess-cli
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchCutechess "${1:-}"
matchTables "${2:-}"
games=${3:-120}
tc=${4:-0/10+0.1}
matchEngine
matchOpenings "${OPENINGS:-$root/tools/endgames.epd}" sequential
matchDir tb-match
matchConcurrency 2

"$cutechess" \
  -engine cmd="$engine" proto=uci name=Marbeval-TB option.SyzygyPath="$tables" \
  -engine cmd="$engine" proto=uci name=Marbeval \
  -each tc="$tc" option.OwnBook=false \
  -games "$games" -repeat -concurrency "$concurrency" -recover "${book[@]}" \
  -pgnout "$dir/games.pgn" >"$dir/match.log" 2>&1
status=$?
grep -E '^Score of|^Elo difference|^Finished' "$dir/match.log" | tail -3
echo "games: $dir/games.pgn"
exit $status
