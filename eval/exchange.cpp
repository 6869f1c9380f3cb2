#include "eval/eval.h"

int staticExchange(Move) { return 0; }
