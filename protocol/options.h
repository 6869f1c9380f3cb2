// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's settings, described once: name, type, default, range and the
// routine that applies a value. UCI prints its "option name ..." lines from
// this table and dispatches "setoption" through it; the xboard side can print
// protocol-2 "feature option=..." lines from it and set the same settings.
#pragma once

#include <string>

enum class OptionType { check, spin, button, string };

// Where an option's routine reports: an "info string" for UCI, a "telluser"
// line for xboard. The text comes without the prefix or the line end.
using OptionSay = void (*)(const std::string& text);

struct EngineOption {
    const char* name;
    OptionType type;
    long long defaultValue;  // check (0 or 1) and spin
    long long minValue;      // spin
    long long maxValue;      // spin
    const char* defaultText; // string; "" prints as "<empty>"
    // Applies a value already read and checked: number for check (0 or 1) and
    // spin (within the range), text for string. Buttons get neither.
    void (*apply)(long long number, const std::string& text, OptionSay say);
    // xboard has a command of its own for it (memory, cores), so the xboard
    // side does not list it among its options.
    bool xboardCommand = false;
    // Only UCI has it: the xboard side has its own way (hard and easy for
    // pondering, the variant for Chess960) or no use for it.
    bool uciOnly = false;
};

// Every option, in the order the "uci" answer lists them; count in optionCount.
extern const EngineOption engineOptions[];
extern const int optionCount;

// The option of that name, compared without regard to case, or nullptr.
const EngineOption* findOption(const std::string& name);
// The "option name ..." line of one option, without its line end.
std::string uciOptionLine(const EngineOption& option);
// The xboard protocol-2 "feature option=..." line of one option, without its
// line end: a string option whose name ends in "Path" or "File" as a path or
// a file, so that xboard offers a browser for it.
std::string xboardOptionLine(const EngineOption& option);
// Sets an option from xboard's "option NAME=VALUE" text (a check as 0 or 1, a
// button as its name alone), as setEngineOption does; an option that only UCI
// has is no option here.
int setXboardOption(const std::string& text, OptionSay say);
// Where an option's routine reports what it did when all went well (a network
// read): nullptr reports it as the errors are, through the option's say.
inline OptionSay optionNote = nullptr;
// The network that EvalFile has read, for a person: "width 128, 197440 bytes".
std::string networkDescription();
// The evaluation the next search uses: designedEvaluationName, or "the
// network NAME (its description)".
constexpr const char* designedEvaluationName = "the designed evaluation";
std::string evaluationInUse();
// Sets the option to value text: a check takes true or false, a spin a number
// (clamped to its range, and said so), a string any text ("<empty>" is the
// empty text), a button nothing. Unknown names and unreadable values change
// nothing and are said. 1 when the option was applied.
int setEngineOption(const std::string& name, const std::string& value, OptionSay say);
