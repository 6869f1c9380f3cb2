// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/search.h"

// Puts the reply that the last search expected (principalLine[0][1]) on the
// board for side and marks the pondering search as running; the caller then
// searches for the engine as if the reply had been played. -1 when there is
// no legal expected reply, or when it would leave the engine without a move.
int startPondering(Color side) {
    Move m = legalLineMove(side, 1);
    ponderMove = m;
    if (m == 0) return -1;
    ponderActive = 1;
    if (playGameMove(m) != 0) {
        ponderActive = 0;
        takeBack();
        ponderMove = 0;
        return -1;
    }
    return 0;
}
