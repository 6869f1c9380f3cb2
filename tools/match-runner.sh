# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the match scripts: what differs between the two match runners
# they take, cutechess-cli and fastchess. After "matchRunner PATH" the arrays
# below hold the runner's flags, so a script writes its command once:
#
#   "$runner" -engine ... -engine ... -each tc=10+0.1 "${runnerGames[@]}" \
#     "${runnerPgn[@]}" "${runnerOutput[@]}"
#
# Both take -engine, -each, -openings, -concurrency, -recover and
# -sprt elo0=.. elo1=..; fastchess speaks only UCI and cannot ponder.

# Sets runner (the path), runnerKind (cutechess or fastchess) and
# runnerOutput (the flags that make its summary lines read as cutechess-cli's:
# "Score of", "Elo difference", "SPRT", "Finished match"); exits with status 2
# when PATH is no runner of either kind.
matchRunner() {
  runner=${1:?path of cutechess-cli or fastchess}
  [ -x "$runner" ] || { echo "${0##*/}: no match runner at $runner"; exit 2; }
  runner=$(realpath "$runner")
  case $("$runner" --version 2>&1 | head -1) in
    *fastchess*) runnerKind=fastchess; runnerOutput=(-output format=cutechess) ;;
    *cutechess*) runnerKind=cutechess; runnerOutput=() ;;
    *) echo "${0##*/}: $runner is neither cutechess-cli nor fastchess"; exit 2 ;;
  esac
}

# Sets runnerGames to play GAMES games (rounded up to an even number), each
# opening twice with the colours swapped, and runnerGamesPlayed to that count.
matchGames() {
  local rounds=$((($1 + 1) / 2))
  runnerGames=(-rounds "$rounds" -games 2 -repeat)
  runnerGamesPlayed=$((2 * rounds))
}

# Sets runnerPgn to write the games to FILE.
matchPgn() {
  if [ "$runnerKind" = fastchess ]; then runnerPgn=(-pgnout file="$1"); else runnerPgn=(-pgnout "$1"); fi
}

# Succeeds when the runner can play an engine in PROTOCOL (uci or xboard);
# otherwise says so, naming WHAT.
matchSpeaks() {
  [ "$1" = uci ] || [ "$runnerKind" = cutechess ] && return 0
  echo "${0##*/}: fastchess speaks only UCI, and $2 needs $1: use cutechess-cli"
  return 1
}

# Prints the -engine item that passes one command-line ARGUMENT to an engine.
matchArgument() {
  if [ "$runnerKind" = fastchess ]; then echo "args=$1"; else echo "arg=$1"; fi
}

# Prints the number of games in the PGN file (0 when it is not there).
matchPlayed() {
  local n
  n=$(grep -c '^\[Result ' "$1" 2>/dev/null)
  echo "${n:-0}"
}

# The part of an awk program that reads the games of a PGN file: each game's
# white, black, result, and bad when it ended abnormally (an illegal move, a
# time forfeit, a stalled or lost connection, a crash), as the runners say in
# a Termination tag or in the comment before the result. The program defines
# finish(), called before each game and at the end with the last one's.
pgnGameReader='
    /^\[Event / { finish(); bad = 0; white = black = result = "" }
    /^\[White "/ { white = $0; sub(/^\[White "/, "", white); sub(/"\]$/, "", white) }
    /^\[Black "/ { black = $0; sub(/^\[Black "/, "", black); sub(/"\]$/, "", black) }
    /^\[Result "/ { result = $0; sub(/^\[Result "/, "", result); sub(/"\]$/, "", result) }
    /^\[Termination |\{[^}]*\} *(1-0|0-1|1\/2-1\/2|\*) *$/ {
      if (tolower($0) ~ /illegal|forfeit|on time|stall|disconnect|crash|abandon|unterminated|infraction/) bad = 1
    }
'

# Prints two counts for the games of PGN: those that ended abnormally and
# those among them that the engine named NAME lost so (or left unfinished).
matchFaults() {
  awk -v ours="$2" '
    function finish() {
      if (!bad) return
      total++
      if (result == "1-0") loser = black; else if (result == "0-1") loser = white; else loser = ours
      if (loser == ours) mine++
    }
    '"$pgnGameReader"'
    END { finish(); print total + 0, mine + 0 }' "$1" 2>/dev/null || echo "0 0"
}

# Prints one line that scores the games of PGN for the engine named NAME
# with the games that ended abnormally counted apart, so that an opponent's crash or lost connection is
# not taken for a win:
#   NAME: W wins, L losses, D draws in N games that ended normally; opponent
#   crashed, disconnected or forfeited: K; engine: J; unfinished: U
# The runner's own "Score of" line counts the first K as wins.
matchTally() {
  awk -v ours="$2" '
    function finish() {
      if (result == "") return
      if (bad) {
        if (result == "1-0") loser = black; else if (result == "0-1") loser = white; else loser = ""
        if (loser == "") unfinished++
        else if (loser == ours) mine++
        else theirs++
      } else if (result == "1/2-1/2") {
        draws++
      } else if (result == "1-0" || result == "0-1") {
        winner = result == "1-0" ? white : black
        if (winner == ours) wins++; else losses++
      } else {
        unfinished++
      }
    }
    '"$pgnGameReader"'
    END {
      finish()
      printf "%s: %d wins, %d losses, %d draws in %d games that ended normally; ", ours, wins, losses, draws, wins + losses + draws
      printf "opponent crashed, disconnected or forfeited: %d; engine: %d; unfinished: %d\n", theirs, mine, unfinished
    }' "$1" 2>/dev/null || echo "$2: no games"
}

# Prints the -sprt flags for BOUNDS ("elo0=0 elo1=5"), with alpha and beta of
# 0.05 unless BOUNDS names them (fastchess needs all four).
matchSprt() {
  local bounds=$1
  [[ $bounds == *alpha=* ]] || bounds+=" alpha=0.05"
  [[ $bounds == *beta=* ]] || bounds+=" beta=0.05"
  echo "-sprt $bounds"
}
