#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine against Fairy-Max in the real xboard GUI, on a private Xvfb
# display, in several matches at once:
#   book       2 games, 40 moves in 10 s, no pondering, book file present
#   ponder     2 games, 40 moves in 10 s, pondering, no book file
#   setboard   2 games from a position xboard sends with "setboard", pondering
#   increment  1 game, 1 minute plus 1 s per move ("level 0 1 1"); xboard
#              ends it after 50 moves, or once both engines see one side 10
#              pawns ahead, to keep it short
# E2E_SUITE=fixed or E2E_SUITE=blitz plays short controls instead, where a
# move that comes a little late loses the game on time:
#   fixed      fixed1..5, 2 games each at once, 1 s a move (xboard's
#              "-st 0:01", the engine receives "st 1"), no pondering
#   blitz      20 games in one match, 40 moves in 1 s, pondering; a single
#              xboard, since at this speed the GUI's own delays count
# These take several minutes and are not part of the test suite.
# Colours alternate within each match. Every game must end over the board: no
# illegal move, time forfeit by the engine, false claim, crash, disconnection or
# hang, and the engine must never reject one of xboard's moves. Prints the
# scores.
#
#   tests/e2e/xboard-match.sh ENGINE_DIR [WORK_DIR]
#
# ENGINE_DIR holds the marbeval binary; WORK_DIR (default: a new directory under
# /tmp) receives the PGN files, xboard's debug logs and the engines' output.
# Exits 77 (skipped) when xboard, Xvfb or fairymax is not installed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
engine_dir=$(cd "${1:?engine directory}" && pwd)
work=${2:-}
if [ -z "$work" ]; then work=$(mktemp -d /tmp/marbeval-e2e-XXXXXX); fi
mkdir -p "$work" && work=$(cd "$work" && pwd)
suite=${E2E_SUITE:-standard}
if [ "$suite" = standard ]; then match_limit=${E2E_MATCH_SECONDS:-420}; else match_limit=${E2E_MATCH_SECONDS:-1500}; fi

export PATH="$PATH:/usr/games"
for tool in xboard Xvfb fairymax; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "xboard-match: $tool is not installed (tools/install-deps.sh installs it); skipped"
    exit 77
  fi
done
# xboard finds both engines by name: the engine in the build directory, and
# Fairy-Max behind the filter that keeps it from crashing.
FAIRYMAX=$(command -v fairymax)
export FAIRYMAX
mkdir -p "$work/bin"
cp "$here/fairymax-filter.sh" "$work/bin/fairymax"
export PATH="$engine_dir:$work/bin:$PATH"
if [ ! -x "$engine_dir/marbeval" ]; then
  echo "xboard-match: no engine binary in $engine_dir"
  exit 1
fi

. "$(cd "$(dirname "$0")" && pwd)/sessions.sh"

rm -rf "$work/home" "$work/with-book" "$work/no-book" "$work"/*.pgn "$work"/*.log "$work"/*.debug
cd "$work"
mkdir -p "$work/home" "$work/with-book" "$work/no-book"
cp "$here/marbevalbook.pgn" "$work/with-book/"
export HOME="$work/home"

start_display xboard-match "$work"
export DISPLAY=":$display"

common=(-fcp marbeval -scp fairymax -autoflag -testClaims true -xexit -xpopup
        -matchPause 1000 -saveSettingsOnExit false -soundProgram true -debug)

# At the short controls the GUI's move animation, some 80 ms a move, would
# count against both engines' clocks.
fast_gui="-xanimate -xdrag -flashCount 0"
# name, games, engine directory (absolute, or with-book or no-book under the
# work directory), options. E2E_MATCHES replaces the list: one match a line.
if [ "$suite" = fixed ]; then
  matches=()
  for i in 1 2 3 4 5; do
    matches+=("fixed$i|2|no-book|-st 0:01 -xponder $fast_gui")
  done
elif [ "$suite" = blitz ]; then
  matches=("blitz|20|no-book|-tc 0:01 -mps 40 -ponder $fast_gui")
else
  matches=(
    "book|2|with-book|-tc 0:10 -mps 40 -xponder"
    "ponder|2|no-book|-tc 0:10 -mps 40 -ponder"
    "setboard|2|with-book|-tc 0:10 -mps 40 -ponder -lpf $here/positions.fen -lpi 1"
    "increment|1|with-book|-tc 1 -inc 1 -xponder -adjudicateDrawMoves 50 -adjudicateLossThreshold -1000"
  )
fi
if [ -n "${E2E_MATCHES:-}" ]; then mapfile -t matches <<<"$E2E_MATCHES"; fi

declare -A pid_of
for m in "${matches[@]}"; do
  IFS='|' read -r name games dir opts <<<"$m"
  case $dir in /*) ;; *) dir="$work/$dir" ;; esac
  # shellcheck disable=SC2086
  start_session "$work/$name.id" "$work/$name.log" \
    timeout -k 5 "$match_limit" xboard "${common[@]}" -fd "$dir" -mg "$games" $opts \
    -sgf "$work/$name.pgn" -nameOfDebugFile "$work/$name.debug"
  pid_of[$name]=$session_id
done

# Waits for every match; the timeout inside each session is the hard limit.
deadline=$((SECONDS + match_limit + 30))
for m in "${matches[@]}"; do
  IFS='|' read -r name _ <<<"$m"
  while kill -0 "${pid_of[$name]}" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 1; done
done

failed=0
fail() {
  echo "xboard-match: FAIL: $*"
  failed=1
}

total_w=0 total_d=0 total_l=0
for m in "${matches[@]}"; do
  IFS='|' read -r name games _ <<<"$m"
  pgn="$work/$name.pgn"
  if kill -0 "${pid_of[$name]}" 2>/dev/null; then
    fail "$name: xboard still running after ${match_limit}s (hang)"
  fi
  if [ ! -s "$pgn" ]; then
    fail "$name: no games saved"
    tail -n 20 "$work/$name.log"
    continue
  fi
  # One line per game: white|black|result|final comment|every comment.
  summary=$(awk '
    function flush() {
      if (white != "" || result != "") print white "|" black "|" result "|" last "|" comments
      white = ""; black = ""; result = ""; last = ""; comments = ""
    }
    /^\[Event / { flush() }
    /^\[White / { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Black / { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
    /^\[Result / { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
    !/^\[/ {
      text = $0
      while (match(text, /\{[^}]*\}/)) {
        c = substr(text, RSTART + 1, RLENGTH - 2)
        comments = comments " " c
        last = c
        text = substr(text, RSTART + RLENGTH)
      }
    }
    END { flush() }' "$pgn")
  count=$(printf '%s\n' "$summary" | grep -c .)
  [ "$count" -eq "$games" ] || fail "$name: $count games saved, $games expected"
  w=0 d=0 l=0 colours=""
  while IFS='|' read -r white black result last comments; do
    [ -z "$white$black" ] && continue
    side=""
    case "$white" in Marbeval*) side=W ;; esac
    case "$black" in Marbeval*) side=B ;; esac
    colours="$colours$side"
    echo "xboard-match: $name: $white - $black $result {$last}"
    [ -n "$side" ] || fail "$name: the engine is not named in the game's tags"
    case "$result" in
      1-0) [ "$side" = W ] && w=$((w + 1)) || l=$((l + 1)) ;;
      0-1) [ "$side" = B ] && w=$((w + 1)) || l=$((l + 1)) ;;
      1/2-1/2) d=$((d + 1)) ;;
      *) fail "$name: game without a result ($result)" ;;
    esac
    # Fairy-Max's own clock handling sometimes lets its flag fall under load;
    # that is reported but does not fail the match. The engine must never.
    lost_on_time=""
    case "$last" in
      "White wins on time") lost_on_time=B ;;
      "Black wins on time") lost_on_time=W ;;
    esac
    if [ -n "$lost_on_time" ] && [ "$lost_on_time" != "$side" ]; then
      echo "xboard-match: $name: note: Fairy-Max lost on time"
    elif printf '%s\n' "$last $comments" |
       grep -Eqi 'illegal|invalid|on time|flag|forfeit|false|crash|exit|disconnect|error|abort|stall|timeout|killed'; then
      fail "$name: game did not end normally: {$last}"
    fi
  done <<<"$summary"
  if [ "$games" -ge 2 ] && [ "${colours:0:2}" != WB ] && [ "${colours:0:2}" != BW ]; then
    fail "$name: colours did not alternate ($colours)"
  fi
  # The engine writes its complaints about moves it cannot play to stderr,
  # which xboard passes on to its own log.
  if grep -E 'Illegal move: |UNKNOWN COMMAND|AddressSanitizer|runtime error:' "$work/$name.log" "$work/$name.debug" 2>/dev/null | head -n 5 | grep .; then
    fail "$name: the engine rejected input or reported a fault"
  fi
  echo "xboard-match: $name: Marbeval +$w =$d -$l"
  total_w=$((total_w + w)) total_d=$((total_d + d)) total_l=$((total_l + l))
done

echo "xboard-match: total: Marbeval +$total_w =$total_d -$total_l against Fairy-Max (files in $work)"
exit $failed
