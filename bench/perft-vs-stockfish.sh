#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times perft of the start position to depth 6 and Kiwipete to depth 5 by our
# engine and by Debian's stockfish ("go perft N"), in alternating runs, and
# prints the best time of each, both counts and the ratio ours / stockfish's.
#   bench/perft-vs-stockfish.sh                 profile-guided build in build-pgo
#   bench/perft-vs-stockfish.sh path/to/perft_bench [runs]
# Without a binary the script makes a profile-guided build of perft_bench
# (CXX=clang++ to use clang), trained on the usual perft test positions.
set -e
cd "$(dirname "$0")/.."
BENCH=$1
RUNS=${2:-7}
STOCKFISH=$(command -v stockfish || true)
[ -n "$STOCKFISH" ] || [ ! -x /usr/games/stockfish ] || STOCKFISH=/usr/games/stockfish
if [ -z "$STOCKFISH" ]; then
    if [ "$(id -u)" = 0 ]; then SUDO=; else SUDO=sudo; fi
    $SUDO apt-get install -y stockfish >/dev/null
    STOCKFISH=$(command -v stockfish || echo /usr/games/stockfish)
fi

if [ -z "$BENCH" ]; then
    B=${PGO_BUILD:-build-pgo}
    rm -rf "$B/pgo-profile"
    cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=Release -DMARBEVAL_TESTS=OFF -DMARBEVAL_PGO=generate >/dev/null
    cmake --build "$B" --target perft_bench -j8 >/dev/null
    for training in \
        "5|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1" \
        "4|r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1" \
        "6|8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1" \
        "4|r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1" \
        "4|rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8" \
        "4|r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10"; do
        "$B/perft_bench" "${training%%|*}" "${training#*|}" >/dev/null
    done
    if ls "$B"/pgo-profile/*.profraw >/dev/null 2>&1; then
        llvm-profdata merge -o "$B/pgo-profile/marbeval.profdata" "$B"/pgo-profile/*.profraw
    fi
    cmake -S . -B "$B" -DMARBEVAL_PGO=use >/dev/null
    cmake --build "$B" --target perft_bench -j8 >/dev/null
    BENCH=$B/perft_bench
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
