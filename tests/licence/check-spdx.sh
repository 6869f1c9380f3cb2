#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every source file of the tree carries the licence line in the
# comment form of its language, on its first line (or its second, after a
# "#!" line): C++ sources and headers, CMake files, scripts, the Makefile and
# the manual pages. Lists the files that lack it.
#
#   tests/licence/check-spdx.sh [SOURCE_DIR]
#
# In a git checkout it reads the files git tracks or would track; elsewhere
# (a tarball, a copy) every file outside the build directories.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"
licence='SPDX-License-Identifier: GPL-3.0-or-later'

listFiles() {
  if git rev-parse --show-toplevel >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$PWD" ]; then
    git ls-files --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
  fi
}

# The licence line a file must carry, or nothing when it is not a source file.
expectedLine() {
  case "$1" in
  *.cpp | *.h) echo "// $licence" ;;
  *.6) echo ".\\\" $licence" ;;
  *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run) echo "# $licence" ;;
  esac
}

missing=0
checked=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  want=$(expectedLine "$file")
  [ -n "$want" ] || continue
  checked=$((checked + 1))
  first=$(sed -n 1p "$file")
  second=$(sed -n 2p "$file")
  if [ "$first" = "$want" ] || { [[ "$first" == '#!'* ]] && [ "$second" = "$want" ]; }; then
    continue
  fi
  echo "check-spdx: $file lacks the line \"$want\" at its top"
  missing=$((missing + 1))
done < <(listFiles | sort)

if [ $missing -ne 0 ]; then
  echo "check-spdx: $missing of $checked source files lack the licence line"
  exit 1
fi
echo "check-spdx: all $checked source files carry the licence line"
