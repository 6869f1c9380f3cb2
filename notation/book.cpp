#include "notation/notation.h"

Move bookLines[1024][32];
int bookLineSide[1024];
int bookSideCount[2];
int bookEnabled;

void loadBook() {}
