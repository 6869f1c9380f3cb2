# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end scripts: background commands each in a session of
# their own, every one of them killed when the script exits.

# Process groups started here, each its own session; all are killed on exit.
groups=()
cleanup() {
  for g in "${groups[@]}"; do
    kill -KILL -- "-$g" 2>/dev/null
    pkill -KILL -s "$g" 2>/dev/null
  done
}
trap cleanup EXIT

# Starts a command in a new session in the background, its output going to a
# log file; sets session_id, which is also the id of its process group.
start_session() {
  local idfile=$1 log=$2
  shift 2
  rm -f "$idfile"
  setsid sh -c 'echo $$ >"$0"; exec "$@"' "$idfile" "$@" </dev/null >"$log" 2>&1 &
  disown
  for _ in $(seq 100); do
    [ -s "$idfile" ] && break
    sleep 0.05
  done
  session_id=$(cat "$idfile")
  groups+=("$session_id")
}

# Starts a private Xvfb display (Xvfb picks a free number and writes it to
# descriptor 3) with its files in work; sets display, or names the script and
# exits 1 when Xvfb does not start.
start_display() {
  local name=$1 work=$2
  start_session "$work/xvfb.id" "$work/xvfb.log" \
    sh -c 'exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$0"' "$work/xvfb.display"
  for _ in $(seq 100); do
    [ -s "$work/xvfb.display" ] && break
    sleep 0.1
  done
  display=$(head -n 1 "$work/xvfb.display" 2>/dev/null)
  if [ -z "$display" ]; then
    echo "$name: Xvfb did not start"
    cat "$work/xvfb.log"
    exit 1
  fi
}
