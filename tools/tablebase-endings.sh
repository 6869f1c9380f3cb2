#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays endings out against Stockfish without tables, the engine (UCI, with
# SyzygyPath set) always White: KBN v K and KQ v KR must end in mate within
# the fifty-move rule, KR v KR and a K v KP must be drawn. Prints one line per
# game and fails when an ending does not end as it should.
#
#   tools/tablebase-endings.sh CUTECHESS_CLI [TABLES [TC]]
#
# TABLES is the folder of the 3-4-piece tables (default MARBEVAL_SYZYGY_PATH,
# or else shared/data/syzygy beside the checkout or its worktree folder); TC
# is cutechess-cli's time control (default 0/20+0.2). The environment may set
# ENGINE (default build/marbeval), STOCKFISH (default the one on PATH or in
# /usr/games) and MATCH_DIR (default a new directory under /tmp, for
# games.pgn and match.log). Pin it to cores, for example:
#
#   taskset -c 0-1 tools/tablebase-endings.sh ../shared/tools/cutechess/cutechess-cli
set -uo pipefail
. "$(dirname "$0")/match-args.sh"
matchCutechess "${1:-}"
matchTables "${2:-}"
tc=${3:-0/20+0.2}
matchEngine
matchStockfish
matchDir endings

# Ending, the result it must have, FEN with White (the engine) to move.
endings=(
  "KBNvK 1-0 8/8/8/3k4/8/8/8/KBN5 w - - 0 1"
  "KBNvK 1-0 8/8/2k5/8/8/8/8/4KBN1 w - - 0 1"
  "KBNvK 1-0 8/3k4/8/8/8/8/8/1NB1K3 w - - 0 1"
  "KQvKR 1-0 8/8/2k5/2r5/8/8/8/Q3K3 w - - 0 1"
  "KQvKR 1-0 8/8/8/8/2k5/8/1r6/6KQ w - - 0 1"
  "KRvKR 1/2-1/2 8/8/4k3/8/1r6/8/3R4/4K3 w - - 0 1"
  "KRvKR 1/2-1/2 8/3k4/8/8/8/6r1/8/R3K3 w - - 0 1"
  "KvKP 1/2-1/2 8/8/8/8/4k3/4p3/8/4K3 w - - 0 1"
  "KvKP 1/2-1/2 8/8/8/4k3/4p3/8/8/4K3 w - - 0 1"
)

failed=0
for entry in "${endings[@]}"; do
  read -r name want fen <<<"$entry"
  epd="$dir/opening.epd"
  echo "${fen% * *}" >"$epd"
  pgn="$dir/game-$name-$(echo "$fen" | tr -c 'a-zA-Z0-9' _ | cut -c1-40).pgn"
  "$cutechess" \
    -engine cmd="$engine" proto=uci name=Marbeval-TB option.SyzygyPath="$tables" \
    -engine cmd="$stockfish" proto=uci name=Stockfish option.Threads=1 \
    -each tc="$tc" -games 1 -openings file="$epd" format=epd \
    -pgnout "$pgn" >>"$dir/match.log" 2>&1
  cat "$pgn" >>"$dir/games.pgn"
  result=$(sed -n 's/^\[Result "\(.*\)"\]/\1/p' "$pgn")
  termination=$(grep -o '{[^}]*}' "$pgn" | tail -1)
  plies=$(sed -n 's/^\[PlyCount "\(.*\)"\]/\1/p' "$pgn")
  verdict=ok
  if [ "$result" != "$want" ]; then verdict=FAILED; failed=1; fi
  if [ "$want" = 1-0 ] && ! grep -q 'mates' <<<"$termination"; then verdict=FAILED; failed=1; fi
  printf '%-6s %-8s %-7s plies %-4s %s %s  (%s)\n' "$name" "$result" "$verdict" "$plies" \
    "$termination" "" "$fen"
done
echo "games: $dir/games.pgn"
exit $failed
