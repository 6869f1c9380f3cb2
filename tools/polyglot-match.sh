#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Measures what a Polyglot opening book gives the engine against Phalanx, with
# Phalanx's own book, in the real xboard GUI on a private Xvfb display:
#   games   cutechess-cli plays a round robin of Debian's engines (Stockfish at
#           a node limit, Phalanx and GNU Chess with their books) at a fast
#           control, for GEN_ROUNDS rounds of six games
#   book    polyglot make-book turns those games into a book (BOOK_PLIES plies,
#           the moves of at least BOOK_MIN_GAMES games)
#   match   two xboard matches at once, the engine without a book and with
#           "--book book.bin", MATCH_GAMES games each against plain phalanx
# and prints both scores. Each stage is skipped when its output is there
# already, so a run can be resumed or given its own games (WORK/games.pgn).
#
#   tools/polyglot-match.sh CUTECHESS_CLI [WORK_DIR [STAGE...]]
#
# STAGE is games, book or match (default: all three, in that order). The
# environment may set ENGINE (default build/marbeval), GEN_ROUNDS (400),
# GEN_TC (1+0.01), GEN_CONCURRENCY (2), BOOK_PLIES (24), BOOK_MIN_GAMES (3,
# polyglot's own default, which suits the thousands of games the first stage
# plays; 1 for a few games of your own), MATCH_GAMES (20) and MATCH_TC
# (xboard's -tc and -mps, default "0:20 40"). Pin it to processors
# with taskset, e.g.
#
#   taskset -c 4-5 tools/polyglot-match.sh ../shared/tools/cutechess/cutechess-cli /tmp/pgm
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchCutechess "${1:-}"
MATCH_DIR=${2:-} matchDir polyglot
work=$dir
shift $(($# >= 2 ? 2 : $#))
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(games book match)
for tool in polyglot phalanx gnuchess stockfish xboard Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "polyglot-match: $tool is not installed"; exit 2; }
done
matchEngine

games() {
  [ -s "$work/games.pgn" ] && { echo "polyglot-match: games.pgn is there, not played again"; return; }
  mkdir -p "$work/gen"
  (cd "$work/gen" && "$cutechess" \
    -engine cmd=stockfish proto=uci name=Stockfish option.Threads=1 option.Hash=16 nodes=20000 \
    -engine cmd=phalanx arg=-l- proto=xboard name=Phalanx \
    -engine cmd=gnuchess arg=-u proto=uci name=GNUChess \
    -tournament round-robin -each tc="${GEN_TC:-1+0.01}" -games 2 -rounds "${GEN_ROUNDS:-400}" \
    -concurrency "${GEN_CONCURRENCY:-2}" -recover \
    -resign movecount=3 score=600 -draw movenumber=40 movecount=8 score=10 \
    -pgnout "$work/gen/games.pgn") >"$work/gen/cutechess.log" 2>&1
  mv "$work/gen/games.pgn" "$work/games.pgn"
  echo "polyglot-match: $(grep -c '^\[Result ' "$work/games.pgn") games in $work/games.pgn"
}

book() {
  [ -s "$work/book.bin" ] && { echo "polyglot-match: book.bin is there, not made again"; return; }
  (cd "$work" && polyglot make-book -pgn games.pgn -bin book.bin -max-ply "${BOOK_PLIES:-24}" \
    -min-game "${BOOK_MIN_GAMES:-3}") \
    >"$work/make-book.log" 2>&1
  echo "polyglot-match: book.bin of $(($(stat -c %s "$work/book.bin") / 16)) entries"
}

# The score of the engine in one PGN file: wins draws losses.
score() {
  awk '/^\[White /{w=$0} /^\[Black /{b=$0} /^\[Result /{
         r=$2; gsub(/[]"]/, "", r)
         me = (w ~ /Marbeval/) ? "W" : (b ~ /Marbeval/) ? "B" : ""
         if (r == "1/2-1/2") d++
         else if ((r == "1-0" && me == "W") || (r == "0-1" && me == "B")) win++
         else if (r == "1-0" || r == "0-1") loss++
       } END { printf "+%d =%d -%d", win, d, loss }' "$1"
}

match() {
  read -r tc mps <<<"${MATCH_TC:-0:20 40}"
  local n=${MATCH_GAMES:-20}
  mkdir -p "$work/home" "$work/run"
  # A private display: Xvfb picks a free number and writes it to descriptor 3.
  rm -f "$work/xvfb.display"
  setsid sh -c 'exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$0"' \
    "$work/xvfb.display" </dev/null >"$work/xvfb.log" 2>&1 &
  local xvfb=$!
  for _ in $(seq 100); do [ -s "$work/xvfb.display" ] && break; sleep 0.1; done
  [ -s "$work/xvfb.display" ] || { echo "polyglot-match: Xvfb did not start"; kill "$xvfb"; return 1; }
  local pids=()
  for name in before after; do
    local fcp="$engine"
    [ $name = after ] && fcp="$engine --book $work/book.bin"
    mkdir -p "$work/run/$name"
    rm -f "$work/$name.pgn"
    HOME="$work/home" DISPLAY=":$(head -n 1 "$work/xvfb.display")" \
      xboard -fcp "$fcp" -fd "$work/run/$name" -scp phalanx -sd "$work/run/$name" \
      -mg "$n" -tc "$tc" -mps "$mps" -xponder -autoflag -xexit -xpopup \
      -adjudicateLossThreshold -1000 -adjudicateDrawMoves 150 \
      -saveSettingsOnExit false -settingsFile "$work/$name.settings" -soundProgram true \
      -xanimate -sgf "$work/$name.pgn" -debug -nameOfDebugFile "$work/$name.debug" \
      </dev/null >"$work/$name.log" 2>&1 &
    pids+=($!)
  done
  wait "${pids[@]}"
  kill "$xvfb" 2>/dev/null
  for name in before after; do
    echo "polyglot-match: $name: Marbeval $(score "$work/$name.pgn") against Phalanx ($work/$name.pgn)"
  done
  echo "polyglot-match: book moves played: $(grep -c 'book move\|Nodes: 0 QNodes: 0' "$work/after.debug" 2>/dev/null)"
}

for stage in "${stages[@]}"; do
  case $stage in
    games | book | match) "$stage" ;;
    *) echo "polyglot-match: unknown stage $stage (games, book or match)"; exit 2 ;;
  esac
done
