#include "eval/eval.h"

void buildEvalTables() {}
int evaluateSide(Color, int& phaseWeight) { return phaseWeight = 2, 0; }
int evaluate(Color) { return ++evaluationCount, 0; }
