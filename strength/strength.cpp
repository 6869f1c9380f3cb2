// SPDX-License-Identifier: GPL-3.0-or-later
#include "strength/strength.h"

#include <cmath>
#include <iterator>
#include <random>
#include <string>

#include "nnue/nnue.h"

namespace {

int limitOn = 0;
int eloSetting = defaultStrengthElo;

// The move choice's random numbers (splitmix64), started from the clock unless
// a seed was given.
uint64_t randomState = 0;
int randomSeeded = 0;

uint64_t levelRandom() {
    if (!randomSeeded) {
        std::random_device device;
        randomState =
            (uint64_t{device()} << 32) ^ device() ^ static_cast<uint64_t>(currentMillis());
        randomSeeded = 1;
    }
    uint64_t z = (randomState += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A number in [0, 1).
double unitRandom() { return static_cast<double>(levelRandom() >> 11) * 0x1.0p-53; }

// The calibration: the ratings measured against a rated opponent, each with
// the skill (0 to 1000) that played at it; in between, straight lines.
struct CalibrationPoint {
    int elo;
    int skill;
};
constexpr CalibrationPoint calibration[] = {
    {1350, 346}, {1500, 475}, {1650, 565}, {1800, 750}, {1900, 950}, {1950, 1000},
};
// Skills above 1000 are reached only with the network: deeper, with less
// tolerance, up to the full search at fullSkill.
constexpr int fullSkill = 1200;
// The same with the network, which is stronger at each skill, so just above
// the designed scale it starts from a lower skill again. With the built-in
// network, the skills that scored half against Stockfish at 1950, 2000 and
// 2050 were about 735, 840 and 960; the full search plays at about 2130.
constexpr CalibrationPoint networkCalibration[] = {
    {designedStrengthElo + 1, 735},
    {2000, 840},
    {2050, 960},
    {networkStrengthElo, fullSkill},
};
static_assert(networkCalibration[0].elo > designedStrengthElo &&
              networkCalibration[std::size(networkCalibration) - 1].elo == networkStrengthElo);
// Above the designed search with the network, the full-strength search with
// it, limited in depth: skills from fullSkill (depth strongFirstDepthTenths)
// up to strongSkill, which has no limit. Against Stockfish, depth 12.5
// played at about 2170, 13.4 at about 2150, 14.4 at about 2220 and the full
// search at about 2300, each give or take 70 or more.
constexpr int strongSkill = 1400;
constexpr int strongFirstDepthTenths = 100;
constexpr int strongLastDepthTenths = 200;
constexpr CalibrationPoint strongCalibration[] = {
    {networkStrengthElo + 1, 1240},
    {2200, 1280},
    {maxStrengthElo, strongSkill},
};
static_assert(strongCalibration[0].elo > networkStrengthElo &&
              strongCalibration[std::size(strongCalibration) - 1].elo == maxStrengthElo);

template <int n> int skillAt(const CalibrationPoint (&table)[n], int elo) {
    if (elo <= table[0].elo) return table[0].skill;
    for (int i = 1; i < n; ++i)
        if (elo <= table[i].elo) {
            const CalibrationPoint a = table[i - 1], b = table[i];
            return a.skill + (b.skill - a.skill) * (elo - a.elo) / (b.elo - a.elo);
        }
    return table[n - 1].skill;
}

// Use NNUE's and Strong Search's settings while a level searches with the
// network or the full-strength search, else -1.
int userNetworkSetting = -1;
int userStrongSetting = -1;

// A clock of an hour or more per move is no clock: the depth alone limits the
// search, and the move comes as soon as it is found.
constexpr uint64_t noClockMillis = 3600000;
// Scores beyond this count as this much: a mate is worth a queen and more,
// and one mate is as bad as another.
constexpr int scoreCap = 2000;
int cappedScore(int score) {
    return score < -scoreCap ? -scoreCap : score > scoreCap ? scoreCap : score;
}
// Skills above this one play the top of the scale.
constexpr double topSkill = 0.75;
// Lines more than this many tolerances below the best are not played.
constexpr int maxGapTolerances = 3;

} // namespace

void setStrengthLimit(int on) { limitOn = on != 0; }

void setStrengthElo(int elo) {
    eloSetting = elo < minStrengthElo   ? minStrengthElo
                 : elo > maxStrengthElo ? maxStrengthElo
                                        : elo;
}

int setStrengthRating(int elo) {
    setStrengthLimit(elo != 0);
    if (elo != 0) setStrengthElo(elo);
    return strengthElo();
}

int strengthElo() { return limitOn ? eloSetting : 0; }

void setStrengthSeed(uint64_t seed) {
    randomState = seed;
    randomSeeded = 1;
}

StrengthLevel strengthLevel(int elo) {
    StrengthLevel level;
    if (elo > networkStrengthElo) {
        // The full-strength search, one line, every move at its best, as deep
        // as the level allows.
        const int skill = skillAt(strongCalibration, elo);
        const double u = (skill - fullSkill) / static_cast<double>(strongSkill - fullSkill);
        level.depthTenths = skill >= strongSkill
                                ? fullDepthTenths
                                : strongFirstDepthTenths +
                                      static_cast<int>(std::lround(
                                          (strongLastDepthTenths - strongFirstDepthTenths) * u));
        level.lines = 1;
        level.tolerance = 0;
        level.timePermille = 1000;
        level.network = 1;
        level.strong = 1;
        return level;
    }
    const int network = elo > designedStrengthElo;
    const int skill = network ? skillAt(networkCalibration, elo) : skillAt(calibration, elo);
    level.network = network;
    level.strong = 0;
    if (skill > 1000) {
        // Beyond the designed scale's top (one line, depth 13, tolerance 5, the
        // whole time): deeper and surer up to the full search.
        const double u = (skill - 1000) / static_cast<double>(fullSkill - 1000);
        level.depthTenths =
            skill >= fullSkill ? fullDepthTenths : 130 + static_cast<int>(std::lround(70 * u));
        level.lines = 1;
        level.tolerance = static_cast<int>(std::lround(5 * (1 - u)));
        level.timePermille = 1000;
        return level;
    }
    const double s = skill / 1000.0;
    level.depthTenths = 10 + static_cast<int>(std::lround(80 * s));
    level.lines = 4;
    level.tolerance = 5 + static_cast<int>(std::lround(200 * (1 - s) * (1 - s)));
    level.timePermille = 250 + static_cast<int>(std::lround(650 * s));
    if (s > topSkill) {
        // The top of the scale: deeper, fewer lines down to one, up to the
        // whole time.
        const double u = (s - topSkill) / (1 - topSkill);
        level.depthTenths = 10 + static_cast<int>(std::lround(80 * topSkill + 60 * u));
        level.lines = u < 0.25 ? 4 : u < 0.5 ? 3 : u < 0.75 ? 2 : 1;
        level.timePermille =
            250 + static_cast<int>(std::lround(650 * topSkill + (750 - 650 * topSkill) * u));
    }
    return level;
}

int planLimitedMove(int depthLimit, StrengthPlan& plan) {
    if (!limitOn) return 0;
    const StrengthLevel level = strengthLevel(eloSetting);
    if (level.network && userNetworkSetting < 0) {
        const int was = networkEnabled;
        std::string error;
        // Without a network to read the level plays with the designed evaluation.
        if (useNetwork(true, error)) userNetworkSetting = was;
    }
    if (level.strong && userStrongSetting < 0) {
        userStrongSetting = strongSearch;
        strongSearch = 1;
    }
    if (level.depthTenths >= fullDepthTenths) {
        plan.depth = depthLimit;
        plan.lines = searchLimits.multiPV;
        plan.softMillis = softTimeLimit;
        plan.hardMillis = hardTimeLimit;
        plan.delayMillis = 0;
        return 1;
    }
    int depth = level.depthTenths / 10;
    if (static_cast<int>(levelRandom() % 10) < level.depthTenths % 10) ++depth;
    plan.depth = depth < depthLimit ? depth : depthLimit;
    plan.lines = level.lines > searchLimits.multiPV ? level.lines : searchLimits.multiPV;
    plan.softMillis = softTimeLimit;
    plan.hardMillis = hardTimeLimit;
    plan.delayMillis = 0;
    if (softTimeLimit < noClockMillis) {
        plan.softMillis = softTimeLimit * level.timePermille / 1000;
        plan.hardMillis = hardTimeLimit * level.timePermille / 1000;
        // Half to all of the share, as a person takes more or less time, but
        // never past the full search's hard limit: with an increment larger
        // than the clock the soft limit lies beyond the time left.
        plan.delayMillis = static_cast<uint64_t>(plan.softMillis * (0.5 + 0.5 * unitRandom()));
        if (plan.delayMillis > hardTimeLimit) plan.delayMillis = hardTimeLimit;
    }
    return 1;
}

void finishLimitedMove() {
    if (userStrongSetting >= 0) {
        strongSearch = userStrongSetting;
        userStrongSetting = -1;
    }
    if (userNetworkSetting < 0) return;
    networkEnabled = userNetworkSetting != 0;
    userNetworkSetting = -1;
}

int drawLimitedLine(const int* scores, int count) {
    const int tolerance = strengthLevel(eloSetting).tolerance;
    if (tolerance == 0) {
        // The best line, as the full search plays.
        int first = 0;
        for (int i = 1; i < count; ++i)
            if (scores[i] > scores[first]) first = i;
        return first;
    }
    int best = -scoreCap;
    for (int i = 0; i < count; ++i)
        if (cappedScore(scores[i]) > best) best = cappedScore(scores[i]);
    double weights[maxMultiPV];
    double total = 0;
    for (int i = 0; i < count; ++i) {
        const int gap = best - cappedScore(scores[i]);
        weights[i] = gap > maxGapTolerances * tolerance
                         ? 0
                         : std::exp(-static_cast<double>(gap) / tolerance);
        total += weights[i];
    }
    double pick = unitRandom() * total;
    for (int i = 0; i < count; ++i) {
        pick -= weights[i];
        if (pick < 0) return i;
    }
    return 0;
}
