#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts Fairy-Max with the protocol commands it does not know filtered out of
# its input. Fairy-Max 5.0b sometimes crashes after an unknown command, and
# xboard sends two of them in every match ("computer" before a game, "result"
# after it). FAIRYMAX names the real program.
trap '' INT
grep --line-buffered -v -E '^(computer|result)' | "${FAIRYMAX:-fairymax}" "$@"
