#!/bin/sh
# Times perft of the start position to depth 6 and Kiwipete to depth 5 by our
# engine (build/perft_bench, or the binary given as $1) and by Debian's
# stockfish ("go perft N"), in alternating runs, and prints the best time of
# each, both counts and the ratio ours / stockfish's.
#   bench/perft-vs-stockfish.sh [path/to/perft_bench] [runs]
set -e
BENCH=${1:-build/perft_bench}
RUNS=${2:-5}
STOCKFISH=$(command -v stockfish || true)
[ -n "$STOCKFISH" ] || [ ! -x /usr/games/stockfish ] || STOCKFISH=/usr/games/stockfish
if [ -z "$STOCKFISH" ]; then
    if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
    $SUDO apt-get install -y stockfish >/dev/null
    STOCKFISH=$(command -v stockfish || echo /usr/games/stockfish)
fi
[ -x "$BENCH" ] || { echo "no perft_bench at $BENCH (build it first)" >&2; exit 1; }

exec python3 - "$BENCH" "$STOCKFISH" "$RUNS" <<'PY'
import subprocess, sys, time

bench, stockfish, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cases = [
    ("startpos", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 6, 119060324),
    ("kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 5,
     193690690),
]

def ours(fen, depth):
    # perft_bench times the count itself, after its tables are built.
    out = subprocess.run([bench, str(depth), fen], capture_output=True, text=True, check=True).stdout
    words = out.split()
    return int(words[1]), float(words[3])

def theirs(fen, depth):
    # Stockfish is started and made ready first; only "go perft" is timed.
    p = subprocess.Popen([stockfish], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                         bufsize=1)
    def wait(prefix):
        for line in p.stdout:
            if line.startswith(prefix):
                return line
        raise RuntimeError("stockfish ended early")
    p.stdin.write("uci\n"); wait("uciok")
    p.stdin.write("position fen %s\nisready\n" % fen); wait("readyok")
    start = time.perf_counter()
    p.stdin.write("go perft %d\n" % depth)
    line = wait("Nodes searched")
    spent = time.perf_counter() - start
    p.stdin.write("quit\n"); p.stdin.close(); p.wait()
    return int(line.split(":")[1]), spent

status = 0
for name, fen, depth, expected in cases:
    best_ours = best_theirs = float("inf")
    for _ in range(runs):
        n1, t1 = ours(fen, depth)
        n2, t2 = theirs(fen, depth)
        if n1 != expected or n2 != expected:
            print("%s: count mismatch: ours %d, stockfish %d, expected %d" % (name, n1, n2, expected))
            status = 1
        best_ours, best_theirs = min(best_ours, t1), min(best_theirs, t2)
    print("%s depth %d (%d nodes): ours %.3f s (%.1f Mnps), stockfish %.3f s (%.1f Mnps), ratio %.2f"
          % (name, depth, expected, best_ours, expected / best_ours / 1e6, best_theirs,
             expected / best_theirs / 1e6, best_ours / best_theirs))
sys.exit(status)
PY
