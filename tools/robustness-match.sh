#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fast games that look for faults, not strength: the engine over UCI against a
# limited Stockfish and over xboard against Phalanx, with 1 and 4 threads,
# pondering in the one-thread matches, with cutechess-cli. Prints, per match
# and in total, the games played and each count of illegal moves, time losses,
# disconnects and stalls, as the engine's/the opponent's. MATCHES (default
# "uci-1 uci-4 xboard-1 xboard-4") picks the matches; "level-N" plays the
# engine over UCI at the rating N (UCI_LimitStrength, UCI_Elo) with one
# thread and pondering against the same Stockfish, e.g. MATCHES="level-1350
# level-1650".
#
#   tools/robustness-match.sh CUTECHESS_CLI [GAMES [TC [OPENINGS]]]
#
# GAMES (per match, four matches) defaults to 125, TC to 5+0.05. The
# environment may set ENGINE (default build/marbeval), MATCH_DIR (default a
# new directory under /tmp), MATCH_CONCURRENCY (default 3), STOCKFISH (default
# the one on PATH or in /usr/games) and STOCKFISH_ELO (default 2000). Run it pinned to the cores it may use, e.g.
#
#   taskset -c 10-12 tools/robustness-match.sh ../shared/tools/cutechess/cutechess-cli \
#     125 5+0.05 ../shared/data/openings-8ply.epd
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchCutechess "${1:-}"
games=${2:-125}
tc=${3:-5+0.05}
matchOpenings "${4:-}"
matchEngine
matchDir robustness
matchConcurrency 3
matchStockfish
elo=${STOCKFISH_ELO:-2000}

limited=(cmd="$stockfish" proto=uci name=Stockfish option.UCI_LimitStrength=true
  option.UCI_Elo="$elo" option.Threads=1)
matchOpponent phalanx
phalanx=("${other[@]}")

# Counts the games of a match whose end (cutechess-cli's "Finished game" line
# in its log, "... (WHITE vs BLACK): RESULT {COLOUR ...}") matches a pattern,
# as "ours/theirs" by the side that the comment names (for an adjudicated
# claim, the side that claims).
count() {
  grep '^Finished game' "$1" | grep -iE "$2" | awk '{
    white = ($0 ~ /adjudication: white/) || ($0 !~ /adjudication/ && $0 ~ /\{White/)
    side = white ? $4 : $6
    if (side ~ /Marbeval/) ours++; else theirs++
  } END { printf "%d/%d", ours, theirs }'
}
add() { echo "$((${1%/*} + ${2%/*}))/$((${1#*/} + ${2#*/}))"; }

total=(0 0/0 0/0 0/0 0/0)
for match in ${MATCHES:-uci-1 uci-4 xboard-1 xboard-4}; do
  protocol=${match%-*}
  threads=${match#*-}
  ponder=()
  [ "$threads" = 1 ] && ponder=(ponder)
  if [ "$protocol" = level ]; then
    rating=${match#level-}
    ponder=(ponder)
    ours=(cmd="$engine" proto=uci name="Marbeval-level-$rating" option.Threads=1
      option.UCI_LimitStrength=true option.UCI_Elo="$rating")
    theirs=("${limited[@]}")
  elif [ "$protocol" = uci ]; then
    ours=(cmd="$engine" proto=uci name="Marbeval-uci-$threads" option.Threads="$threads")
    theirs=("${limited[@]}")
  else
    ours=(cmd="$engine" proto=xboard name="Marbeval-xboard-$threads" initstr="cores $threads")
    theirs=("${phalanx[@]}")
  fi
  mkdir -p "$dir/$match"
  (cd "$dir/$match" && "$cutechess" -engine "${ours[@]}" "${ponder[@]}" -engine "${theirs[@]}" \
    -each tc="$tc" -games "$games" -repeat -concurrency "$concurrency" -recover \
    "${book[@]}" -pgnout "$dir/$match/games.pgn") >"$dir/$match/match.log" 2>&1
  log=$dir/$match/match.log
  played=$(grep -c '^Finished game' "$log" || true)
  illegal=$(count "$log" 'makes an illegal move')
  claims=$(count "$log" 'claims illegal move')
  time=$(count "$log" 'loses on time')
  disconnect=$(count "$log" 'disconnects|terminates')
  stall=$(count "$log" 'stall')
  echo "$match: $played games; the engine's/the opponent's illegal moves $illegal," \
    "time losses $time, disconnects $disconnect, stalls $stall;" \
    "claims of an illegal move that cutechess-cli refused $claims"
  grep -E '^Score of' "$dir/$match/match.log" | tail -1
  for word in "${ours[@]}"; do [[ $word == name=* ]] && matchTally "$dir/$match/games.pgn" "${word#name=}"; done
  total=($((total[0] + played)) "$(add "${total[1]}" "$illegal")" "$(add "${total[2]}" "$time")"
    "$(add "${total[3]}" "$disconnect")" "$(add "${total[4]}" "$stall")")
done
echo "total: ${total[0]} games; the engine's/the opponent's illegal moves ${total[1]}," \
  "time losses ${total[2]}, disconnects ${total[3]}, stalls ${total[4]} (files in $dir)"
