#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays a match of the engine in UCI mode against Phalanx or Fairy-Max (both
# over xboard, so with cutechess-cli only) or GNU Chess (over UCI) with
# cutechess-cli or fastchess, openings from an EPD file played with each
# colour, and fails when the engine loses a game abnormally: an illegal move,
# a time forfeit, a stalled or lost connection, a crash (the opponent's are
# counted apart: GNU Chess's UCI mode sometimes ends itself on an assertion).
#
#   tools/uci-match.sh RUNNER [OPPONENT [GAMES [TC [OPENINGS]]]]
#
# RUNNER is the path of cutechess-cli or fastchess; OPPONENT is phalanx
# (default with cutechess-cli), fairymax or gnuchess (default with fastchess);
# GAMES defaults to 40 (rounded up to an even number); TC is in the runners'
# form (default 40/10: 40 moves in 10 seconds); OPENINGS is an EPD file
# (default: every game from the start position). The environment may set
# ENGINE (default build/marbeval), MATCH_DIR (default a new directory under
# /tmp, which receives games.pgn and match.log), MATCH_CONCURRENCY (default 4)
# and MATCH_PONDER=1 (both engines ponder; cutechess-cli only). For example:
#
#   tools/uci-match.sh ../shared/tools/cutechess/cutechess-cli phalanx 40 40/10 openings.epd
#   tools/uci-match.sh ../shared/tools/fastchess/fastchess gnuchess 40 40/10 openings.epd
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchRunner "${1:-}"
[ "$runnerKind" = fastchess ] && default=gnuchess || default=phalanx
opponent=${2:-$default}
games=${3:-40}
tc=${4:-40/10}
matchOpenings "${5:-}"
matchDir uci-match
matchConcurrency 4
matchOpponent "$opponent" || exit 2
matchEngine

each=(tc="$tc")
if [ "${MATCH_PONDER:-0}" = 1 ]; then
  [ "$runnerKind" = cutechess ] || { echo "uci-match: fastchess cannot ponder; MATCH_PONDER=1 needs cutechess-cli"; exit 2; }
  each+=(ponder)
fi
matchGames "$games"
matchPgn "$dir/games.pgn"

# The engines run in the match directory, which holds no book file.
(cd "$dir" && "$runner" \
  -engine cmd="$engine" proto=uci name=Marbeval \
  -engine "${other[@]}" \
  -each "${each[@]}" "${runnerGames[@]}" -concurrency "$concurrency" -recover \
  "${book[@]}" "${runnerPgn[@]}" "${runnerOutput[@]}") >"$dir/match.log" 2>&1
status=$?

grep -E '^(Score of|Elo difference|Finished match)' "$dir/match.log"
matchTally "$dir/games.pgn" Marbeval
read -r faults ours < <(matchFaults "$dir/games.pgn" Marbeval)
played=$(matchPlayed "$dir/games.pgn")
echo "uci-match: $played games, $faults ended abnormally, $ours of them lost so by the engine (files in $dir)"
[ "$status" -eq 0 ] && [ "$played" -eq "$runnerGamesPlayed" ] && [ "$ours" -eq 0 ]
