#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine at limited strengths against Stockfish limited to a rating
# (UCI_LimitStrength and UCI_Elo on both sides) with cutechess-cli, each
# opening of an EPD file with both colours, and prints one table row per
# rating: the rating, the engine's score and the number of games.
#
#   tools/strength-calibrate.sh CUTECHESS_CLI OPENINGS [GAMES [TC [RATINGS...]]]
#
# GAMES defaults to 60, TC to 10+0.1 and RATINGS to 1350 1500 1650 1800 1900 1950. A
# rating may be written ENGINE:STOCKFISH to play the engine at one rating
# against Stockfish at another, as when fitting the scale, and A/B plays the
# engine at rating A against itself at rating B (the levels' order); A may be
# "full", the engine at full strength. The environment
# may set ENGINE (default build/marbeval), STOCKFISH (default the one on PATH
# or in /usr/games), MATCH_DIR (default a new directory under /tmp; one
# subdirectory per rating with games.pgn and match.log), MATCH_CONCURRENCY
# (default 4) and MATCH_CPUS (a taskset list, such as 6-9, to pin the games
# to). For example, the table in CONTRIBUTING.md:
#
#   MATCH_CPUS=6-9 tools/strength-calibrate.sh ../shared/tools/cutechess/cutechess-cli \
#       ../shared/data/openings-8ply.epd 60 10+0.1 1350 1500 1650 1800 1900 1950
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchCutechess "${1:-}"
matchOpenings "${2:?EPD file of openings}"
games=${3:-60}
tc=${4:-10+0.1}
shift $(($# < 4 ? $# : 4))
ratings=("$@")
[ ${#ratings[@]} -gt 0 ] || ratings=(1350 1500 1650 1800 1900 1950)
matchEngine
matchStockfish
matchDir strength
matchConcurrency 4
pin=()
[ -n "${MATCH_CPUS:-}" ] && pin=(taskset -c "$MATCH_CPUS")

# Mean seconds per move of the player named $2 in the PGN file $1, from the
# times cutechess-cli writes after each move ({+0.25/7 0.31s}).
meanMoveTime() {
  python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
total = count = 0
for game in re.split(r'\n(?=\[Event )', text):
    tag = lambda name: (re.search(r'\[%s "([^"]*)"\]' % name, game) or [None, ""])[1]
    fen = tag("FEN")
    mover = 1 if fen.split(" ")[1:2] == ["b"] else 0
    ours = 0 if tag("White") == sys.argv[2] else 1 if tag("Black") == sys.argv[2] else -1
    body = game[game.rfind("]") + 1:]
    for seconds in re.findall(r'\{[^}]*?([0-9.]+)s\}', body):
        if mover == ours:
            total += float(seconds)
            count += 1
        mover ^= 1
print("%.2f" % (total / count) if count else "-")
PY
}

echo "| UCI_Elo | opponent | score | games | seconds a move |"
echo "|---|---|---|---|---|"
for rating in "${ratings[@]}"; do
  if [[ $rating == */* ]]; then
    ours=${rating%%/*}
    theirs=${rating##*/}
    name="Marbeval $theirs"
    other=(cmd="$engine" proto=uci name="Marbeval-$theirs-b")
  else
    ours=${rating%%:*}
    theirs=${rating##*:}
    name="Stockfish $theirs"
    other=(cmd="$stockfish" proto=uci name="Stockfish-$theirs" option.Threads=1 option.Hash=16)
  fi
  ourOptions=(option.UCI_LimitStrength=true option.UCI_Elo="$ours")
  [ "$ours" = full ] && ourOptions=()
  out="$dir/${rating//[^0-9a-z]/-}"
  mkdir -p "$out"
  # The engines run in the match directory, which holds no book file.
  (cd "$out" && "${pin[@]}" "$cutechess" \
    -engine cmd="$engine" proto=uci name="Marbeval-$ours" "${ourOptions[@]}" \
    -engine "${other[@]}" option.UCI_LimitStrength=true option.UCI_Elo="$theirs" \
    -each tc="$tc" -games "$games" -repeat -concurrency "$concurrency" -recover \
    "${book[@]}" -pgnout "$out/games.pgn") \
    >"$out/match.log" 2>&1
  # The games that ended normally: the runner's "Score of" line would count
  # an opponent's crash or lost connection as a win.
  tally=$(matchTally "$out/games.pgn" "Marbeval-$ours")
  read -r wins losses draws <<<"$(sed -E 's/.*: ([0-9]+) wins, ([0-9]+) losses, ([0-9]+) draws.*/\1 \2 \3/' <<<"$tally")"
  [[ $tally == *"forfeited: 0; engine: 0;"* ]] || echo "strength-calibrate: $tally" >&2
  played=$((wins + losses + draws))
  score=$(awk -v w="$wins" -v d="$draws" -v n="$played" 'BEGIN { printf "%.1f %%", n ? 100 * (w + d / 2) / n : 0 }')
  echo "| $ours | $name | $score (+$wins -$losses =$draws) | $played | $(meanMoveTime "$out/games.pgn" "Marbeval-$ours") |"
done
