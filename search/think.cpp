#include "search/search.h"

void computeTimeLimits(int, int, uint64_t& soft, uint64_t& hard) { soft = hard = 0; }
int thinkAndPlay(int, int) { return 0; }
