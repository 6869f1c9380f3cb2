#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tests a change: plays the engine NEW against the engine OLD (two builds,
# both over UCI) with cutechess-cli or fastchess until a sequential
# probability ratio test decides between elo0 and elo1, or MATCH_GAMES games
# are played; each opening is played with both colours. Prints the runner's
# score, Elo and SPRT lines; "H1 was accepted" means the change gains.
#
#   tools/sprt.sh RUNNER NEW OLD [TC [OPENINGS]]
#
# TC defaults to 10+0.1 (10 seconds a game plus 0.1 a move); OPENINGS to
# shared/data/openings-8ply.epd beside the checkout (or its worktree folder),
# when it is there.
# The environment may set MATCH_SPRT (default "elo0=0 elo1=5"; alpha and beta
# are 0.05 unless given), MATCH_GAMES (default 20000), MATCH_OPTIONS (UCI options for
# both, default "Threads=1 Hash=48"), NEW_ARG and OLD_ARG (one word for
# that engine's command line: --nnue plays it with the learned evaluation, so
# one build can play itself with and without), NEW_OPTIONS and OLD_OPTIONS (UCI
# options for that engine alone, as "EvalFile=/path/net.nnue" pits two networks
# in one build), MATCH_CONCURRENCY (default 4) and
# MATCH_DIR (default a new directory under /tmp; it receives games.pgn and
# match.log). For example, with the old build in ../old:
#
#   tools/sprt.sh ../shared/tools/fastchess/fastchess build/marbeval ../old/build/marbeval
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchRunner "${1:-}"
ENGINE=${2:?path of the new engine} matchEngine
new=$engine
ENGINE=${3:?path of the old engine} matchEngine
old=$engine
tc=${4:-10+0.1}
openings=${5:-$defaultOpenings}
matchDir sprt

options=()
for o in ${MATCH_OPTIONS:-Threads=1 Hash=48}; do options+=("option.$o"); done
if [ -f "$openings" ]; then
  matchOpenings "$openings"
else
  book=()
  echo "sprt: no openings at $openings, so every game starts from the start position"
fi
read -ra sprt <<<"$(matchSprt "${MATCH_SPRT:-elo0=0 elo1=5}")"
matchGames "${MATCH_GAMES:-20000}"
matchPgn "$dir/games.pgn"

# Games decided beyond doubt are adjudicated, as distributed testing does:
# three moves at 4 pawns or more, or eight moves within 0.1 of a pawn after
# move 40. The engines run in the match directory, which holds no book file.
newEngine=(cmd="$new" name=new)
oldEngine=(cmd="$old" name=old)
[ -n "${NEW_ARG:-}" ] && newEngine+=("$(matchArgument "$NEW_ARG")")
[ -n "${OLD_ARG:-}" ] && oldEngine+=("$(matchArgument "$OLD_ARG")")
for o in ${NEW_OPTIONS:-}; do newEngine+=("option.$o"); done
for o in ${OLD_OPTIONS:-}; do oldEngine+=("option.$o"); done
(cd "$dir" && "$runner" \
  -engine "${newEngine[@]}" -engine "${oldEngine[@]}" \
  -each proto=uci tc="$tc" "${options[@]}" "${runnerGames[@]}" \
  -concurrency "${MATCH_CONCURRENCY:-4}" -recover "${book[@]}" "${sprt[@]}" \
  -resign movecount=3 score=400 -draw movenumber=40 movecount=8 score=10 \
  "${runnerPgn[@]}" "${runnerOutput[@]}") >"$dir/match.log" 2>&1
status=$?
grep -E '^(Score of|Elo difference|SPRT|H[01] was accepted|Finished match)' "$dir/match.log" | tail -5
echo "sprt: $(matchPlayed "$dir/games.pgn") games (files in $dir)"
exit $status
