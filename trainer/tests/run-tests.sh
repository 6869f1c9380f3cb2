#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the trainer's unit tests with the first python3 that has torch and
# numpy: $MARBEVAL_PYTHON, then python3 on the PATH, then /usr/bin/python3.
# Exits 77 (skipped) when there is none, once the test of the trainer's
# message about the missing packages has passed with any python3.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
for py in ${MARBEVAL_PYTHON:-} python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null 2>&1 && "$py" -c 'import torch, numpy' >/dev/null 2>&1; then
    cd "$here" && exec "$py" -m unittest discover -s tests -t . -v
  fi
done
# Without them, the trainer's own word about what it lacks is still checked.
for py in ${MARBEVAL_PYTHON:-} python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null 2>&1; then
    (cd "$here" && "$py" -m unittest tests.test_requirements -v) || exit 1
    break
  fi
done
echo "trainer tests skipped: no python3 with torch and numpy (apt-get install python3-torch python3-numpy)"
exit 77
