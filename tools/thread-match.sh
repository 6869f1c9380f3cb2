#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine with THREADS search threads against itself with one thread
# (both over UCI, default hash, no pondering) with cutechess-cli or fastchess,
# each opening of an EPD file played with both colours, and prints the
# runner's score and Elo lines (and the SPRT line when MATCH_SPRT is set).
#
#   tools/thread-match.sh RUNNER THREADS [GAMES [TC [OPENINGS]]]
#
# RUNNER is the path of cutechess-cli or fastchess. GAMES defaults to 400, TC
# to 10+0.1 (10 seconds a game plus 0.1 a move). The environment may set
# ENGINE (default build/marbeval), MATCH_DIR (default a new directory under
# /tmp; it receives games.pgn and match.log), MATCH_CONCURRENCY (default: 12
# cores / (THREADS + 1) games at once) and MATCH_SPRT (for example
# "elo0=0 elo1=5", alpha and beta 0.05 unless given: stop once the test
# decides). E.g.
#
#   tools/thread-match.sh ../shared/tools/cutechess/cutechess-cli 4 400 10+0.1 openings.epd
#   tools/thread-match.sh ../shared/tools/fastchess/fastchess 4 400 10+0.1 openings.epd
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchRunner "${1:-}"
threads=${2:?number of threads}
games=${3:-400}
tc=${4:-10+0.1}
matchOpenings "${5:-}"
matchEngine
matchDir thread-match
matchThreadsConcurrency "$threads"
sprt=()
[ -n "${MATCH_SPRT:-}" ] && read -ra sprt <<<"$(matchSprt "$MATCH_SPRT")"
matchGames "$games"
matchPgn "$dir/games.pgn"

# The engines run in the match directory, which holds no book file.
(cd "$dir" && "$runner" \
  -engine cmd="$engine" proto=uci name="Threads$threads" option.Threads="$threads" \
  -engine cmd="$engine" proto=uci name=Threads1 option.Threads=1 \
  -each tc="$tc" "${runnerGames[@]}" -concurrency "$concurrency" -recover \
  "${book[@]}" "${sprt[@]}" "${runnerPgn[@]}" "${runnerOutput[@]}") >"$dir/match.log" 2>&1
status=$?
grep -E '^(Score of|Elo difference|SPRT|Finished match)' "$dir/match.log" | tail -4
echo "thread-match: $(matchPlayed "$dir/games.pgn") games (files in $dir)"
exit $status
