#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets under fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays every kept crash input under
# fuzz/regressions/<target>/, then fuzzes each target for a fixed time from its
# seed corpus under fuzz/corpus/<target>/. Fails on any sanitizer report, crash,
# failed check or input that runs too long.
#
#   tools/run-fuzz.sh                 # every target, FUZZ_SECONDS (60) each
#   FUZZ_SECONDS=300 tools/run-fuzz.sh fuzz_book
#   FUZZ_SANITIZE=thread tools/run-fuzz.sh fuzz_commands   # ThreadSanitizer instead
#
# FUZZ_BUILD_DIR (default build-fuzz, build-fuzz-thread under ThreadSanitizer)
# is the build directory; new inputs the
# fuzzer finds go to a scratch corpus there, never into the committed one, and
# a failing input is saved there as <target>-crash-<hash> (or -timeout-).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
sanitize=${FUZZ_SANITIZE:-address,undefined}
suffix=""
[ "$sanitize" = thread ] && suffix=-thread
build=${FUZZ_BUILD_DIR:-build-fuzz$suffix}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_commands fuzz_book fuzz_polyglot fuzz_network)

cxx=""
for c in clang++ clang++-14; do
  if command -v "$c" >/dev/null 2>&1; then cxx=$(command -v "$c"); break; fi
done
if [ -z "$cxx" ] && [ -x tools/install-deps.sh ]; then
  tools/install-deps.sh || true
  for c in clang++ clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then cxx=$(command -v "$c"); break; fi
  done
fi
if [ -z "$cxx" ]; then
  echo "run-fuzz: clang++ is not available, fuzzing skipped"
  exit 0
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFUZZ_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
status=0
for target in "${targets[@]}"; do
  binary=$root/$build/$target
  corpus=$root/fuzz/corpus/$target
  regressions=$root/fuzz/regressions/$target
  scratch=$root/$build/corpus-$target
  log=$root/$build/$target.log
  dict=()
  [ -f "$root/fuzz/$target.dict" ] && dict=(-dict="$root/fuzz/$target.dict")

  # Every kept crash input must now run clean.
  if compgen -G "$regressions/*" >/dev/null; then
    if ! "$binary" -runs=1 "$regressions"/* </dev/null >"$log" 2>&1; then
      echo "run-fuzz: $target fails on a kept regression input:"
      tail -n 60 "$log"
      status=1
      continue
    fi
  fi

  mkdir -p "$scratch"
  echo "run-fuzz: $target for ${seconds}s"
  if ! (cd "$root/$build" && "$binary" </dev/null "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$root/$build/$target-" "$scratch" "$corpus") >"$log" 2>&1; then
    echo "run-fuzz: $target found a fault:"
    tail -n 80 "$log"
    ls "$root/$build/$target"-crash-* "$root/$build/$target"-timeout-* 2>/dev/null || true
    status=1
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$log" | sed "s/^/run-fuzz: $target /"
done
exit $status
