// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/options.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <vector>

#include "notation/notation.h"
#include "polyglot/polyglot.h"
#include "protocol/protocol.h"
#include "strength/strength.h"
#include "tablebases/tablebases.h"

namespace {

void applyHash(long long megabytes, const std::string&, OptionSay say) {
    const int mb = static_cast<int>(megabytes);
    if (!resizeHashTables(mb))
        say("no memory for " + std::to_string(mb) + " MB of hash, " +
            std::to_string(hashMegabytes()) + " MB kept");
    else if (usableHashMegabytes(mb) < mb)
        say("Hash " + std::to_string(mb) + " MB is more than this machine can hold, " +
            std::to_string(hashMegabytes()) + " MB used");
    clearHashTables();
}

void applyClearHash(long long, const std::string&, OptionSay) { clearHashTables(); }

void applyPonder(long long on, const std::string&, OptionSay) {
    uciOptions.ponder = static_cast<int>(on);
}

void applyOwnBook(long long on, const std::string&, OptionSay) {
    uciOptions.ownBook = static_cast<int>(on);
    // The book is read again at the next start position.
    if (!on) bookEnabled = 0;
    forgetPositionText();
}

void applyMultiPV(long long lines, const std::string&, OptionSay) {
    uciOptions.multiPV = static_cast<int>(lines);
}

void applyMoveOverhead(long long millis, const std::string&, OptionSay) {
    uciOptions.moveOverhead = static_cast<int>(millis);
}

void applyThreads(long long threads, const std::string&, OptionSay) {
    threadCount = static_cast<int>(threads);
}

#if defined(MARBEVAL_FATHOM)
void applySyzygyPath(long long, const std::string& path, OptionSay say) {
    setTablebasePath(path, say);
}

void applySyzygyProbeDepth(long long depth, const std::string&, OptionSay) {
    setTablebaseProbeDepth(static_cast<int>(depth));
}

void applySyzygy50MoveRule(long long on, const std::string&, OptionSay) {
    setTablebaseRule50(static_cast<int>(on));
}

void applySyzygyProbeLimit(long long pieces, const std::string&, OptionSay) {
    setTablebaseProbeLimit(static_cast<int>(pieces));
}
#endif

void applyBookFile(long long, const std::string& path, OptionSay say) {
    std::string error;
    if (!setPolyglotBook(path, error)) say(error);
}

// Castling by the Chess960 rules from the next position on; that position is
// set up anew even when its text is the last one's.
void applyChess960(long long on, const std::string&, OptionSay) {
    chess960Castling = on != 0;
    forgetPositionText();
}

void applyLimitStrength(long long on, const std::string&, OptionSay) {
    setStrengthLimit(static_cast<int>(on));
}

void applyElo(long long elo, const std::string&, OptionSay) {
    setStrengthElo(static_cast<int>(elo));
}

// The network is switched and read only once every helper has stopped.
void applyUseNnue(long long on, const std::string&, OptionSay say) {
    waitForHelpers();
    std::string error;
    if (!useNetwork(on != 0, error)) say("Use NNUE stays off: " + error);
}

// The EvalFile value of the network in use (or to be used), and its size.
std::string networkName = builtInNetworkName;
long long networkBytes = -1;

long long builtInNetworkBytes() {
    size_t size = 0;
    builtInNetwork(size);
    return static_cast<long long>(size);
}

// A file that cannot be used leaves the network in use as it was. A good one
// is said with its width and size, and when the network is off, that it
// waits for Use NNUE.
void applyEvalFile(long long, const std::string& path, OptionSay say) {
    waitForHelpers();
    std::string error;
    const bool builtIn = path.empty() || path == builtInNetworkName;
    const std::string name = builtIn ? builtInNetworkName : path;
    if (!(builtIn ? loadBuiltInNetwork(error) : loadNetworkFile(path, error))) {
        say("EvalFile " + name + ": " + error + "; the network in use is kept");
        return;
    }
    struct stat file;
    networkName = name;
    networkBytes = builtIn                          ? builtInNetworkBytes()
                   : stat(path.c_str(), &file) == 0 ? static_cast<long long>(file.st_size)
                                                    : -1;
    (optionNote != nullptr ? optionNote
                           : say)("EvalFile " + name + " loaded: " + networkDescription() +
                                  (networkEnabled ? "" : "; it is used once Use NNUE is on"));
}

// The full-strength search starts with empty tables: its entries and the
// designed search's share the same slots.
void applyStrongSearch(long long on, const std::string&, OptionSay) {
    waitForHelpers();
    if (strongSearch != static_cast<int>(on)) {
        strongSearch = static_cast<int>(on);
        clearHashTables();
    }
}

std::string checkText(long long on) { return on ? "true" : "false"; }

} // namespace

const EngineOption engineOptions[] = {
    {"Hash", OptionType::spin, startupHashMegabytes, 1, maxHashMegabytes, "", applyHash, true},
    {"Clear Hash", OptionType::button, 0, 0, 0, "", applyClearHash},
    {"Ponder", OptionType::check, 0, 0, 1, "", applyPonder, false, true},
    {"OwnBook", OptionType::check, 1, 0, 1, "", applyOwnBook, false, true},
    {"MultiPV", OptionType::spin, 1, 1, maxMultiPV, "", applyMultiPV},
    {"Move Overhead", OptionType::spin, defaultMoveOverhead, 0, maxMoveOverhead, "",
     applyMoveOverhead, false, true},
    {"Threads", OptionType::spin, 1, 1, maxThreads, "", applyThreads, true},
#if defined(MARBEVAL_FATHOM)
    {"SyzygyPath", OptionType::string, 0, 0, 0, "", applySyzygyPath},
    {"SyzygyProbeDepth", OptionType::spin, 1, 1, maxTablebaseProbeDepth, "", applySyzygyProbeDepth},
    {"Syzygy50MoveRule", OptionType::check, 1, 0, 1, "", applySyzygy50MoveRule},
    {"SyzygyProbeLimit", OptionType::spin, maxTablebasePieces, 0, maxTablebasePieces, "",
     applySyzygyProbeLimit},
#endif
    {"BookFile", OptionType::string, 0, 0, 0, "", applyBookFile},
    {"UCI_Chess960", OptionType::check, 0, 0, 1, "", applyChess960, false, true},
    {"UCI_LimitStrength", OptionType::check, 0, 0, 1, "", applyLimitStrength},
    {"UCI_Elo", OptionType::spin, defaultStrengthElo, minStrengthElo, maxStrengthElo, "", applyElo},
    {"Use NNUE", OptionType::check, 0, 0, 1, "", applyUseNnue},
    {"EvalFile", OptionType::string, 0, 0, 0, builtInNetworkName, applyEvalFile},
    {"Strong Search", OptionType::check, 0, 0, 1, "", applyStrongSearch},
};
const int optionCount = static_cast<int>(sizeof engineOptions / sizeof engineOptions[0]);

std::string networkDescription() {
    const long long bytes = networkBytes >= 0 ? networkBytes : builtInNetworkBytes();
    return networkShape() + ", " + std::to_string(bytes) + " bytes";
}

std::string evaluationInUse() {
    const bool network = networkEnabled || strengthElo() > designedStrengthElo;
    if (!network) return designedEvaluationName;
    return "the network " + networkName + " (" + networkDescription() + ")";
}

namespace {

// The values in force of the options, as last applied: the defaults until then.
struct AppliedValue {
    long long number;
    std::string text;
};
std::vector<AppliedValue>& appliedValues() {
    static std::vector<AppliedValue> values = [] {
        std::vector<AppliedValue> v;
        for (int i = 0; i < optionCount; ++i)
            v.push_back({engineOptions[i].defaultValue, engineOptions[i].defaultText});
        return v;
    }();
    return values;
}

void noteApplied(const EngineOption& option, long long number, const std::string& text) {
    appliedValues()[static_cast<size_t>(&option - engineOptions)] = {number, text};
}

// The value in force of a check or spin option: what the engine uses now for
// those that other commands change too (the network, the strength), else the
// value last applied.
long long numberInForce(const EngineOption& option) {
    const std::string name = option.name;
    if (name == "Use NNUE") return networkEnabled ? 1 : 0;
    if (name == "UCI_LimitStrength") return strengthElo() != 0 ? 1 : 0;
    if (name == "UCI_Elo" && strengthElo() != 0) return strengthElo();
    return appliedValues()[static_cast<size_t>(&option - engineOptions)].number;
}

std::string textInForce(const EngineOption& option) {
    const std::string name = option.name;
    if (name == "EvalFile") return networkName;
    if (name == "BookFile") return polyglotBookPath();
    return appliedValues()[static_cast<size_t>(&option - engineOptions)].text;
}

} // namespace

const EngineOption* findOption(const std::string& name) {
    for (const EngineOption& option : engineOptions)
        if (strcasecmp(option.name, name.c_str()) == 0) return &option;
    return nullptr;
}

std::string uciOptionLine(const EngineOption& option) {
    std::string line = std::string("option name ") + option.name + " type ";
    switch (option.type) {
    case OptionType::check:
        return line + "check default " + checkText(option.defaultValue);
    case OptionType::spin:
        return line + "spin default " + std::to_string(option.defaultValue) + " min " +
               std::to_string(option.minValue) + " max " + std::to_string(option.maxValue);
    case OptionType::button:
        return line + "button";
    case OptionType::string:
        return line + "string default " + (*option.defaultText ? option.defaultText : "<empty>");
    }
    return line;
}

static bool endsWith(const std::string& text, const char* tail) {
    const size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string xboardOptionLine(const EngineOption& option) {
    const std::string line = std::string("feature option=\"") + option.name + " -";
    switch (option.type) {
    case OptionType::check:
        return line + "check " + std::to_string(numberInForce(option)) + "\"";
    case OptionType::spin:
        return line + "spin " + std::to_string(numberInForce(option)) + " " +
               std::to_string(option.minValue) + " " + std::to_string(option.maxValue) + "\"";
    case OptionType::button:
        return line + "button\"";
    case OptionType::string: {
        const char* kind = endsWith(option.name, "Path")   ? "path "
                           : endsWith(option.name, "File") ? "file "
                                                           : "string ";
        return line + kind + textInForce(option) + "\"";
    }
    }
    return line;
}

int setXboardOption(const std::string& text, OptionSay say) {
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    const EngineOption* option = findOption(name);
    if (option != nullptr && option->uciOnly) {
        say("No such option: " + name);
        return 0;
    }
    if (option != nullptr && option->type == OptionType::check)
        value = value == "1" ? "true" : value == "0" ? "false" : value;
    if (option != nullptr && option->type == OptionType::string && value.empty()) value = "<empty>";
    return setEngineOption(name, value, say);
}

int setEngineOption(const std::string& name, const std::string& value, OptionSay say) {
    const EngineOption* option = findOption(name);
    if (option == nullptr) {
        say("No such option: " + name);
        return 0;
    }
    switch (option->type) {
    case OptionType::button:
        option->apply(0, "", say);
        return 1;
    case OptionType::check:
        if (strcasecmp(value.c_str(), "true") == 0) {
            option->apply(1, "", say);
            noteApplied(*option, 1, "");
        } else if (strcasecmp(value.c_str(), "false") == 0) {
            option->apply(0, "", say);
            noteApplied(*option, 0, "");
        } else {
            say("Invalid value for " + std::string(option->name) + ": " + value +
                " (true or false)");
            return 0;
        }
        return 1;
    case OptionType::spin: {
        char* end = nullptr;
        long long n = strtoll(value.c_str(), &end, 10);
        if (end == value.c_str()) {
            say("Invalid value for " + std::string(option->name) + ": " + value);
            return 0;
        }
        if (n < option->minValue || n > option->maxValue) {
            const long long used = n < option->minValue ? option->minValue : option->maxValue;
            say(std::string(option->name) + " " + value + " is out of range " +
                std::to_string(option->minValue) + " to " + std::to_string(option->maxValue) +
                ", " + std::to_string(used) + " used");
            n = used;
        }
        option->apply(n, "", say);
        noteApplied(*option, n, "");
        return 1;
    }
    case OptionType::string: {
        const std::string text = value == "<empty>" ? std::string() : value;
        option->apply(0, text, say);
        noteApplied(*option, 0, text);
        return 1;
    }
    }
    return 0;
}
