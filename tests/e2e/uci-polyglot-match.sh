#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Plays the engine in UCI mode against Fairy-Max in the real xboard GUI, which
# talks to it through the polyglot adapter (xboard -fcp marbeval -fUCI):
#   uci         2 games, 40 moves in 10 s, no pondering
#   uci-ponder  2 games, 40 moves in 10 s, pondering
# The games are run and judged by xboard-match.sh beside this script; every
# game must end over the board, with no illegal move, time forfeit, crash or
# hang.
#
#   tests/e2e/uci-polyglot-match.sh ENGINE_DIR [WORK_DIR]
#
# Exits 77 (skipped) when polyglot, xboard, Xvfb or fairymax is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export PATH="$PATH:/usr/games"
if ! command -v polyglot >/dev/null 2>&1; then
  echo "uci-polyglot-match: polyglot is not installed (tools/install-deps.sh installs it); skipped"
  exit 77
fi
E2E_MATCHES="uci|2|no-book|-tc 0:10 -mps 40 -xponder -fUCI
uci-ponder|2|no-book|-tc 0:10 -mps 40 -ponder -fUCI" \
  exec "$here/xboard-match.sh" "$@"
