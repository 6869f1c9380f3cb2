#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays a match of the engine in UCI mode against Phalanx or Fairy-Max (both
# over xboard) with cutechess-cli, openings from an EPD file played with each
# colour, and fails when a game of the engine ends abnormally: an illegal
# move, a time forfeit, a stalled or lost connection, a crash.
#
#   tools/uci-match.sh CUTECHESS_CLI [OPPONENT [GAMES [TC [OPENINGS]]]]
#
# OPPONENT is phalanx (default) or fairymax; GAMES defaults to 40; TC is in
# cutechess-cli's form (default 40/10: 40 moves in 10 seconds); OPENINGS is an
# EPD file (default: every game from the start position). The environment may
# set ENGINE (default build/marbeval), MATCH_DIR (default a new directory under
# /tmp, which receives games.pgn and match.log), MATCH_CONCURRENCY (default 4)
# and MATCH_PONDER=1 (both engines ponder). For example:
#
#   tools/uci-match.sh ../shared/tools/cutechess/cutechess-cli phalanx 40 40/10 openings.epd
set -uo pipefail
cutechess=${1:?path of cutechess-cli}
opponent=${2:-phalanx}
games=${3:-40}
tc=${4:-40/10}
openings=${5:-}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/marbeval}")
dir=${MATCH_DIR:-$(mktemp -d /tmp/marbeval-uci-match-XXXXXX)}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
export PATH="$PATH:/usr/games"

case $opponent in
  phalanx) other=(cmd="$(command -v phalanx)" arg=-l- proto=xboard name=Phalanx) ;;
  fairymax)
    # Fairy-Max behind the filter of the end-to-end tests, which keeps
    # commands it cannot take from it.
    export FAIRYMAX
    FAIRYMAX=$(command -v fairymax)
    other=(cmd="$root/tests/e2e/fairymax-filter.sh" proto=xboard name=Fairy-Max)
    ;;
  *) echo "uci-match: unknown opponent $opponent (phalanx or fairymax)"; exit 2 ;;
esac
[ -x "$engine" ] || { echo "uci-match: no engine at $engine"; exit 2; }

each=(tc="$tc")
[ "${MATCH_PONDER:-0}" = 1 ] && each+=(ponder)
book=()
[ -n "$openings" ] && book=(-openings file="$(realpath "$openings")" format=epd order=random -repeat)

# The engines run in the match directory, which holds no book file.
(cd "$dir" && "$cutechess" \
  -engine cmd="$engine" proto=uci name=Marbeval \
  -engine "${other[@]}" \
  -each "${each[@]}" -games "$games" -concurrency "${MATCH_CONCURRENCY:-4}" -recover \
  "${book[@]}" -pgnout "$dir/games.pgn") >"$dir/match.log" 2>&1
status=$?

grep -E '^(Score of|Elo difference|Finished match)' "$dir/match.log"
# cutechess-cli names what ended a game in the comment after the result.
faults=$(grep -E '^\[Termination|\{[^}]*\}\s*(1-0|0-1|1/2-1/2)\s*$' "$dir/games.pgn" 2>/dev/null |
  grep -Eic 'illegal|forfeit|on time|stall|disconnect|crash|abandon|unterminated' || true)
played=$(grep -c '^\[Result ' "$dir/games.pgn" 2>/dev/null || true)
echo "uci-match: $played games, $faults ended abnormally (files in $dir)"
[ "$status" -eq 0 ] && [ "$played" -eq "$games" ] && [ "$faults" -eq 0 ]
