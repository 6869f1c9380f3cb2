// SPDX-License-Identifier: GPL-3.0-or-later
// Syzygy endgame tables, read through Debian's Fathom prober (libfathom-dev).
// The protocols set the path and the probe settings here; the search probes
// through the declarations in search/search.h. Built without Fathom, the
// path finds no tables and the search probes nothing.
#pragma once

#include <string>

#if defined(MARBEVAL_FATHOM)
constexpr int tablebasesBuilt = 1;
#else
constexpr int tablebasesBuilt = 0;
#endif
// The most pieces (kings included) that Syzygy tables hold.
constexpr int maxTablebasePieces = 7;
constexpr int maxTablebaseProbeDepth = 100;

using TablebaseSay = void (*)(const std::string& text);

// Loads the tables of path, folders separated by ':' ("" switches tables off),
// and says how many were found ("found 70 tablebases") and which files could
// not be used. Files that would make the prober fail leave tables off. Never
// call it while a search runs. Returns the number of table files in use.
int setTablebasePath(const std::string& path, TablebaseSay say);
// Table files in use, and the most pieces they hold (0 when none).
int tablebaseFileCount();
int largestTablebase();
// Probes no position with more than pieces pieces (0: none at all).
void setTablebaseProbeLimit(int pieces);
void setTablebaseProbeDepth(int depth);
// 1: a win or loss that the fifty-move rule spoils counts as a draw.
void setTablebaseRule50(int on);
