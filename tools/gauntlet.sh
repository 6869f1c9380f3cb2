#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine (over xboard, with THREADS threads set by "cores") against
# Phalanx (xboard) and GNU Chess (UCI) with cutechess-cli, each opening of an
# EPD file played with both colours, and prints cutechess-cli's score and Elo
# lines per opponent. Needs Debian's phalanx and gnuchess, and libqt5core5a for
# cutechess-cli.
#
#   tools/gauntlet.sh CUTECHESS_CLI THREADS [GAMES [TC [OPENINGS]]]
#
# GAMES (per opponent) defaults to 40, TC to 40/10 (40 moves in 10 seconds).
# The environment may set ENGINE (default build/marbeval), OPPONENTS (default
# "phalanx gnuchess"), MATCH_DIR (default a new directory under /tmp) and
# MATCH_CONCURRENCY (default: 12 cores / (THREADS + 1) games at once). E.g.
#
#   tools/gauntlet.sh ../shared/tools/cutechess/cutechess-cli 8 40 40/10 openings.epd
set -uo pipefail
cutechess=${1:?path of cutechess-cli}
threads=${2:?number of threads}
games=${3:-40}
tc=${4:-40/10}
openings=${5:-}
root=$(cd "$(dirname "$0")/.." && pwd)
engine=$(realpath "${ENGINE:-$root/build/marbeval}")
dir=${MATCH_DIR:-$(mktemp -d /tmp/marbeval-gauntlet-XXXXXX)}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
concurrency=${MATCH_CONCURRENCY:-$((12 / (threads + 1) > 0 ? 12 / (threads + 1) : 1))}
export PATH="$PATH:/usr/games"
[ -x "$engine" ] || { echo "gauntlet: no engine at $engine"; exit 2; }

book=()
[ -n "$openings" ] && book=(-openings file="$(realpath "$openings")" format=epd order=random)

status=0
for opponent in ${OPPONENTS:-phalanx gnuchess}; do
  case $opponent in
    phalanx) other=(cmd="$(command -v phalanx)" arg=-l- proto=xboard name=Phalanx) ;;
    gnuchess) other=(cmd="$(command -v gnuchess)" arg=-u proto=uci name=GNUChess) ;;
    *) echo "gauntlet: unknown opponent $opponent (phalanx or gnuchess)"; exit 2 ;;
  esac
  mkdir -p "$dir/$opponent"
  # "cores" reaches the engine as part of its start-up commands.
  (cd "$dir/$opponent" && "$cutechess" \
    -engine cmd="$engine" proto=xboard name="Marbeval-$threads" initstr="cores $threads" \
    -engine "${other[@]}" \
    -each tc="$tc" -games "$games" -repeat -concurrency "$concurrency" -recover \
    "${book[@]}" -pgnout "$dir/$opponent/games.pgn") >"$dir/$opponent/match.log" 2>&1 || status=1
  grep -E '^(Score of|Elo difference)' "$dir/$opponent/match.log" | tail -2
  echo "gauntlet: $(grep -c '^\[Result ' "$dir/$opponent/games.pgn" 2>/dev/null || echo 0) games against $opponent (files in $dir/$opponent)"
done
exit $status
