# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the match scripts under tools/: what their arguments and their
# environment have in common. Sets root (the checkout) and me (the script's
# name, for its messages), puts /usr/games on PATH, and brings in
# tools/match-runner.sh. Each routine below sets one or two variables and
# exits with status 2 when what it needs is missing (matchOpponent fails
# instead when the runner cannot play the opponent):
#
#   matchCutechess "$1"        cutechess, the path of cutechess-cli
#   matchEngine                engine, from ENGINE (default build/marbeval)
#   matchDir NAME              dir, MATCH_DIR or a new /tmp/marbeval-NAME-XXXXXX
#   matchConcurrency N         concurrency, MATCH_CONCURRENCY or N
#   matchThreadsConcurrency T  the same, defaulting to 12 cores / (T + 1) games
#   matchOpenings FILE [ORDER] book, the runner's flags for an EPD file of openings
#   matchTables [FOLDER]       tables, the folder of the Syzygy tables
#   matchStockfish             stockfish, from STOCKFISH or PATH
#   matchOpponent NAME         proto and other, the -engine items of an opponent
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
me=${0##*/}
me=${me%.sh}
export PATH="$PATH:/usr/games"
. "$root/tools/match-runner.sh"

# The path of NAME in the data shared beside the checkout, or beside the
# folder of worktrees when the checkout is a worktree.
sharedData() {
  local path=$root/../shared/data/$1
  [ -e "$path" ] || path=$root/../../shared/data/$1
  realpath -m "$path"
}

# The openings file that the scripts fall back on: openings-8ply.epd of the
# shared data.
defaultOpenings=$(sharedData openings-8ply.epd)

matchCutechess() {
  matchRunner "${1:-}"
  [ "$runnerKind" = cutechess ] || { echo "$me: $runner is fastchess; this script needs cutechess-cli"; exit 2; }
  cutechess=$runner
}

matchEngine() {
  engine=$(realpath -m "${ENGINE:-$root/build/marbeval}")
  [ -x "$engine" ] || { echo "$me: no engine at $engine"; exit 2; }
}

matchDir() {
  dir=${MATCH_DIR:-$(mktemp -d "/tmp/marbeval-$1-XXXXXX")}
  mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
}

matchConcurrency() {
  concurrency=${MATCH_CONCURRENCY:-$1}
}

matchThreadsConcurrency() {
  local games=$((12 / ($1 + 1)))
  matchConcurrency $((games > 0 ? games : 1))
}

# No FILE: no flags, every game from the start position.
matchOpenings() {
  book=()
  [ -z "$1" ] || book=(-openings file="$(realpath "$1")" format=epd order="${2:-random}")
}

# FOLDER, or MARBEVAL_SYZYGY_PATH, or the 3-4-piece set of the shared data;
# it must hold KQvKR.rtbw.
matchTables() {
  tables=$(realpath -m "${1:-${MARBEVAL_SYZYGY_PATH:-$(sharedData syzygy)}}")
  [ -f "$tables/KQvKR.rtbw" ] || { echo "$me: no tables in $tables"; exit 2; }
}

matchStockfish() {
  stockfish=${STOCKFISH:-$(command -v stockfish)}
  [ -x "$stockfish" ] || { echo "$me: no stockfish (apt-get install stockfish)"; exit 2; }
}

# phalanx and fairymax play over xboard (so with cutechess-cli only),
# gnuchess, toga2, glaurung and ethereal-chess over UCI (the last two with one
# search thread); Fairy-Max runs behind the filter of the end-to-end tests,
# which keeps commands it cannot take from it. Fails, saying so, when the
# runner cannot speak the opponent's protocol.
matchOpponent() {
  case $1 in
    phalanx) proto=xboard other=(cmd="$(command -v phalanx)" "$(matchArgument -l-)" name=Phalanx) ;;
    fairymax)
      export FAIRYMAX
      FAIRYMAX=$(command -v fairymax)
      proto=xboard other=(cmd="$root/tests/e2e/fairymax-filter.sh" name=Fairy-Max)
      ;;
    gnuchess) proto=uci other=(cmd="$(command -v gnuchess)" "$(matchArgument -u)" name=GNUChess) ;;
    toga2) proto=uci other=(cmd="$(command -v toga2)" name=Toga2) ;;
    glaurung) proto=uci other=(cmd="$(command -v glaurung)" name=Glaurung option.Threads=1) ;;
    ethereal-chess) proto=uci other=(cmd="$(command -v ethereal-chess)" name=Ethereal option.Threads=1) ;;
    *) echo "$me: unknown opponent $1 (phalanx, fairymax, gnuchess, toga2, glaurung or ethereal-chess)"; exit 2 ;;
  esac
  matchSpeaks "$proto" "$1" || return 1
  other+=(proto="$proto")
}
