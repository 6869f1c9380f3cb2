# SPDX-License-Identifier: GPL-3.0-or-later
"""Shared by the trainer's tests: the trainer's folder on the import path."""

import os
import sys

trainerDir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if trainerDir not in sys.path:
    sys.path.insert(0, trainerDir)
