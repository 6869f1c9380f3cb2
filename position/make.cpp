#include "position/position.h"

void toggleMove(Move, Color) {}
void applyMove(Move, Color) {}
void retractMove(Move, Color) {}
int takeBack() { return 0; }
