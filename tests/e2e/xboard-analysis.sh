#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Analysis in the real xboard GUI on a private Xvfb display: xboard starts the
# engine as "marbeval --xboard2" in Analysis Mode, and its debug file must show
# the protocol-2 features accepted, "analyze" sent, the engine's thinking lines
# and its answers to xboard's "." status requests reaching the GUI, and no
# complaint that the engine cannot analyse. With xdotool installed a move is
# also made on the board, and the analysis must go on for the other side.
# Leaves xboard's debug file, its output and a screenshot (with ImageMagick's
# import) in WORK_DIR.
#
#   tests/e2e/xboard-analysis.sh ENGINE_DIR [WORK_DIR]
#
# Exits 77 (skipped) when xboard or Xvfb is not installed.
set -uo pipefail

engine_dir=$(cd "${1:?engine directory}" && pwd)
work=${2:-}
if [ -z "$work" ]; then work=$(mktemp -d /tmp/marbeval-analysis-XXXXXX); fi
mkdir -p "$work" && work=$(cd "$work" && pwd)
export PATH="$PATH:/usr/games"
for tool in xboard Xvfb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "xboard-analysis: $tool is not installed (tools/install-deps.sh installs it); skipped"
    exit 77
  fi
done

. "$(cd "$(dirname "$0")" && pwd)/sessions.sh"

rm -rf "$work/home" "$work"/analysis.* "$work"/xvfb.*
mkdir -p "$work/home"
export HOME="$work/home"
start_display xboard-analysis "$work"
export DISPLAY=":$display"

debug=$work/analysis.debug
start_session "$work/analysis.id" "$work/analysis.log" \
  timeout -k 5 120 xboard -fcp "$engine_dir/marbeval --xboard2" -fd "$work" \
  -initialMode Analysis -showThinking true -saveSettingsOnExit false -size medium \
  -debug -nameOfDebugFile "$debug"

# Waits up to 30 s for an extended regular expression in the debug file.
wait_for() {
  for _ in $(seq 300); do
    grep -Eq "$1" "$debug" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
status=0
fail() {
  echo "xboard-analysis: $*"
  status=1
}

wait_for '<first : +10 ' || fail "no thinking line of depth 10 reached xboard"
wait_for '<first : stat01: ' || fail "no status line answered xboard's \".\""
moved=0
if command -v xdotool >/dev/null 2>&1; then
  # e2-e4 dragged on the board of "-size medium", White at the bottom.
  xdotool mousemove 295 524 sleep 0.3 mousedown 1 sleep 0.2 mousemove 295 460 sleep 0.1 \
    mousemove 295 395 sleep 0.2 mouseup 1
  if wait_for '>first : e2e4'; then
    moved=1
    sleep 3
  else
    fail "the move dragged on the board did not reach the engine"
  fi
fi
if command -v import >/dev/null 2>&1; then import -window root "$work/analysis.png"; fi

grep -q '<first : feature ping=1 memory=1 smp=1 analyze=1 sigint=0 ' "$debug" ||
  fail "no protocol-2 feature line"
grep -q '>first : accepted analyze' "$debug" || fail "xboard did not accept analyze=1"
grep -q '>first : analyze' "$debug" || fail "xboard sent no analyze"
grep -Eq '<first : pong [0-9]+' "$debug" || fail "no pong"
# xboard's complaint about engines without analysis, in its debug file or output.
if grep -qi 'does not support analysis' "$debug" "$work/analysis.log"; then
  fail "xboard says the engine does not support analysis"
fi
if [ "$moved" = 1 ]; then
  # After e2e4 a thinking line whose line begins with a move of Black's.
  sed -n '/>first : e2e4/,$p' "$debug" | grep -Eq '<first : +[0-9]+ +-?[0-9]+ +[0-9]+ +[0-9]+ +[a-h][78]' ||
    fail "no analysis for Black after e2e4"
fi
if grep -q '<first : move ' "$debug"; then fail "the engine played a move while analysing"; fi
if [ "$status" = 0 ]; then
  echo "xboard-analysis: thinking and status lines reached xboard$([ "$moved" = 1 ] && echo ", also after a move")"
else
  tail -n 40 "$debug"
fi
exit "$status"
