#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine with THREADS threads against Phalanx (xboard) and GNU Chess
# (UCI), each opening of an EPD file played with both colours, and prints the
# runner's score and Elo lines per opponent, then the score of the games that
# ended normally, with the games an opponent lost by a crash, a lost
# connection or a forfeit counted apart (the runner counts them as wins). With cutechess-cli the engine
# plays over xboard ("cores" sets its threads); fastchess speaks only UCI, so
# the engine plays over UCI (option Threads) and only GNU Chess is its
# opponent. Needs Debian's phalanx and gnuchess, and libqt5core5a for
# cutechess-cli.
#
#   tools/gauntlet.sh RUNNER THREADS [GAMES [TC [OPENINGS]]]
#
# RUNNER is the path of cutechess-cli or fastchess. GAMES (per opponent)
# defaults to 40, TC to 40/10 (40 moves in 10 seconds). The environment may
# set ENGINE (default build/marbeval), OPPONENTS (default "phalanx gnuchess",
# with fastchess "gnuchess"; fairymax, toga2, glaurung and ethereal-chess play
# too), MATCH_OPTIONS (UCI options for both sides, as "Hash=48"; none unless
# given), MATCH_DIR (default a new directory under /tmp)
# and MATCH_CONCURRENCY (default: 12 cores / (THREADS + 1) games at once);
# ENGINE_ARG, one word for the engine's command line (--nnue plays with the
# learned evaluation, --strong the full strength). E.g.
#
#   tools/gauntlet.sh ../shared/tools/cutechess/cutechess-cli 8 40 40/10 openings.epd
#   tools/gauntlet.sh ../shared/tools/fastchess/fastchess 8 40 40/10 openings.epd
#   ENGINE_ARG=--strong OPPONENTS="toga2 glaurung ethereal-chess" MATCH_OPTIONS=Hash=48 \
#     tools/gauntlet.sh ../shared/tools/fastchess/fastchess 1 200 10+0.1 openings.epd
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchRunner "${1:-}"
threads=${2:?number of threads}
games=${3:-40}
tc=${4:-40/10}
matchOpenings "${5:-}"
matchEngine
matchDir gauntlet
matchThreadsConcurrency "$threads"

# With cutechess-cli, "cores" reaches the engine as part of its xboard start-up
# commands; with fastchess it plays over UCI.
if [ "$runnerKind" = cutechess ]; then
  ours=(cmd="$engine" proto=xboard name="Marbeval-$threads" initstr="cores $threads")
  default="phalanx gnuchess"
else
  ours=(cmd="$engine" proto=uci name="Marbeval-$threads" option.Threads="$threads")
  default=gnuchess
fi
[ -n "${ENGINE_ARG:-}" ] && ours+=("$(matchArgument "$ENGINE_ARG")")
matchGames "$games"
each=()
for o in ${MATCH_OPTIONS:-}; do each+=("option.$o"); done

status=0
for opponent in ${OPPONENTS:-$default}; do
  matchOpponent "$opponent" || { status=2; continue; }
  mkdir -p "$dir/$opponent"
  matchPgn "$dir/$opponent/games.pgn"
  (cd "$dir/$opponent" && "$runner" \
    -engine "${ours[@]}" \
    -engine "${other[@]}" \
    -each tc="$tc" "${each[@]}" "${runnerGames[@]}" -concurrency "$concurrency" -recover \
    "${book[@]}" "${runnerPgn[@]}" "${runnerOutput[@]}") >"$dir/$opponent/match.log" 2>&1 || status=1
  grep -E '^(Score of|Elo difference)' "$dir/$opponent/match.log" | tail -2
  # The runner scores an opponent's crash or lost connection as a win.
  matchTally "$dir/$opponent/games.pgn" "Marbeval-$threads"
  echo "gauntlet: $(matchPlayed "$dir/$opponent/games.pgn") games against $opponent (files in $dir/$opponent)"
done
exit $status
