#include "notation/notation.h"

int readMoveText(char*, Color, Move) { return -1; }
void printMove(Move) {}
void printPrincipalLine() {}
