// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ctype.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tablebases/tablebases.h"
#include "tests/engine_process.h"

namespace {

// Checks the project's documentation against the running engine, so that a change to an option
// fails here until the README and the manual page follow. The engine's answer to "uci" is the
// reference: it is collected into a map from option name to full option line. README table rows
// are parsed into cells and rebuilt as the line the engine would print, so one string comparison
// covers type, default and range. The manual page is only searched for the option names. A source
// file that cannot be opened reads as an empty string, which the tests assert against before they
// parse anything.
std::string readSourceFile(const std::string& relative) {
    std::ifstream in(std::string(MARBEVAL_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A newline at the end of the text adds no empty last line, and blank lines inside it are kept,
// which is what lets a blank line end the table.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& s) {
    const size_t from = s.find_first_not_of(' ');
    if (from == std::string::npos) return "";
    return s.substr(from, s.find_last_not_of(' ') - from + 1);
}

// A table cell without the backticks around it: "`<internal>`" is "<internal>".
std::string withoutBackticks(const std::string& cell) {
    if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
        return cell.substr(1, cell.size() - 2);
    return cell;
}

// One row of the README's option table: its line number and its first three
// cells (name and default without their backticks, type).
struct OptionRow {
    // Counted from 1, for failure messages only; uciLineOfRow does not read it.
    int line;
    std::string name, type, defaultValue;
};

// The rows of the table whose header begins "| Option | Type | Default |".
std::vector<OptionRow> readmeOptionRows(const std::string& readme) {
    std::vector<OptionRow> rows;
    const std::vector<std::string> lines = splitLines(readme);
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind("| Option | Type | Default |", 0) != 0) ++i;
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
        std::vector<std::string> cells;
        std::string rest = lines[i].substr(1);
        for (int k = 0; k < 3; ++k) {
            const size_t bar = rest.find('|');
            cells.push_back(trim(rest.substr(0, bar)));
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
        rows.push_back({static_cast<int>(i) + 1, withoutBackticks(cells[0]), cells[1],
                        withoutBackticks(cells[2])});
    }
    return rows;
}

// The "option name ..." line that a row describes: "spin, 1 to 64" with
// default 8 is "type spin default 8 min 1 max 64"; "combo, a / b" lists the
// vars; an empty string default is "<empty>"; a button has no default.
std::string uciLineOfRow(const OptionRow& row) {
    std::string line = "option name " + row.name + " type ";
    // Without a comma, find gives npos and the whole cell is the type, leaving detail empty.
    const std::string type = row.type.substr(0, row.type.find(','));
    const std::string detail =
        type.size() < row.type.size() ? trim(row.type.substr(type.size() + 1)) : "";
    line += type;
    // A default written for a button is kept in the line, so that the comparison fails instead of
    // hiding it.
    if (type == "button")
        return row.defaultValue.empty() ? line : line + " default " + row.defaultValue;
    if (type == "string")
        return line + " default " + (row.defaultValue.empty() ? "<empty>" : row.defaultValue);
    line += " default " + row.defaultValue;
    if (type == "spin") {
        const size_t to = detail.find(" to ");
        // No engine line ends like this, so the row is reported as a mismatch and the message
        // carries the reason.
        if (to == std::string::npos) return line + " (range not written as MIN to MAX)";
        // For "1 to 64", to is 1: min is the first character and max starts at 1 + 4, past the
        // four characters of " to ".
        return line + " min " + detail.substr(0, to) + " max " + detail.substr(to + 4);
    }
    if (type == "combo") {
        std::string vars = detail;
        // Each pass removes one slash, so the loop ends: "Solid / Wild" becomes "Solid var Wild",
        // and the first var is put in front below.
        for (size_t slash; (slash = vars.find(" / ")) != std::string::npos;)
            vars.replace(slash, 3, " var ");
        if (!vars.empty()) line += " var " + vars;
    }
    return line;
}

// The option lines of the "uci" answer, by option name.
std::map<std::string, std::string> uciOptionLines() {
    std::map<std::string, std::string> options;
    const auto run = enginetest::runEngine("uci\nquit\n");
    for (const std::string& line : splitLines(run.out)) {
        if (line.rfind("option name ", 0) != 0) continue;
        const size_t type = line.find(" type ");
        // The prefix "option name " is 12 characters. In "option name Hash type spin ...", " type
        // " is found at 16, so the name is the 4 characters from 12. Names with spaces, such as
        // "Clear Hash", stay whole.
        options[line.substr(12, type == std::string::npos ? std::string::npos : type - 12)] = line;
    }
    return options;
}

} // namespace

// The check below must see a difference in each cell, and read each type's form.
TEST(Docs, OptionRowsReadAsUciLines) {
    const struct {
        OptionRow row;
        const char* line;
    } cases[] = {
        {{1, "Hash", "spin, 1 to 65536", "48"},
         "option name Hash type spin default 48 min 1 max 65536"},
        {{1, "Contempt", "spin, -100 to 100", "0"},
         "option name Contempt type spin default 0 min -100 max 100"},
        {{1, "Clear Hash", "button", ""}, "option name Clear Hash type button"},
        {{1, "Ponder", "check", "false"}, "option name Ponder type check default false"},
        {{1, "Book File", "string", ""}, "option name Book File type string default <empty>"},
        {{1, "Book File", "string", "book.bin"},
         "option name Book File type string default book.bin"},
        {{1, "Style", "combo, Solid / Wild", "Solid"},
         "option name Style type combo default Solid var Solid var Wild"},
    };
    for (const auto& c : cases) EXPECT_EQ(uciLineOfRow(c.row), c.line) << c.row.type;
    EXPECT_NE(uciLineOfRow({1, "Hash", "spin, 1 to 65536", "32"}),
              "option name Hash type spin default 48 min 1 max 65536");
    EXPECT_NE(uciLineOfRow({1, "Hash", "spin 1 to 65536", "48"}),
              "option name Hash type spin default 48 min 1 max 65536");

    const auto rows =
        readmeOptionRows("text\n| Option | Type | Default | Meaning |\n|---|---|---|---|\n"
                         "| `A b` | check | true | x \\| y |\n| `C` | button | | z |\n"
                         "| `E` | string | `<internal>` | w |\n\n"
                         "| not | a | row |\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].line, 4);
    EXPECT_EQ(uciLineOfRow(rows[0]), "option name A b type check default true");
    EXPECT_EQ(uciLineOfRow(rows[1]), "option name C type button");
    EXPECT_EQ(uciLineOfRow(rows[2]), "option name E type string default <internal>");
}

// Every option the engine lists has one row in the README's table with its
// type, default and range, and every row names an option the engine lists.
TEST(Docs, ReadmeOptionTableMatchesTheUciAnswer) {
    const std::string readme = readSourceFile("README.md");
    ASSERT_FALSE(readme.empty()) << "README.md not found under " MARBEVAL_SOURCE_DIR;
    const std::vector<OptionRow> rows = readmeOptionRows(readme);
    ASSERT_FALSE(rows.empty()) << "README.md has no table headed | Option | Type | Default |";
    std::map<std::string, std::string> options = uciOptionLines();
    // Stops here if the engine gave no options, since otherwise each row would be reported as
    // unknown.
    ASSERT_FALSE(options.empty()) << "the uci answer lists no options";

    for (const OptionRow& row : rows) {
        const std::string described = uciLineOfRow(row);
        // The exception for builds without tablebases applies only when the lookup fails; a Syzygy
        // option that the engine does list is compared like the others.
        const auto found = options.find(row.name);
        // The tablebase options exist only in builds with Fathom.
        if (found == options.end() && !tablebasesBuilt && row.name.rfind("Syzygy", 0) == 0)
            continue;
        if (found == options.end()) {
            ADD_FAILURE() << "README.md line " << row.line << ", the row for `" << row.name
                          << "`: the uci answer lists no option of that name";
            continue;
        }
        if (described != found->second)
            ADD_FAILURE() << "README.md line " << row.line << ", the row for `" << row.name
                          << "`: it describes\n  " << described << "\nbut the uci answer says\n  "
                          << found->second;
        // Erased even after a mismatch, so an option is not reported again as having no row. A
        // second row for the same name then finds nothing and fails, which enforces one row per
        // option. What is left in the map has no row at all.
        options.erase(found);
    }
    for (const auto& [name, line] : options)
        ADD_FAILURE() << "the uci answer lists `" << line << "`, but README.md's option table "
                      << "has no row for `" << name << "` (one row per option, in the form "
                      << "| `Hash` | spin, 1 to 65536 | 48 | meaning |)";
}

// The manual page names every option the engine lists in its UCI OPTIONS
// section.
TEST(Docs, ManualPageNamesEveryUciOption) {
    const std::string page = readSourceFile("doc/marbeval.6");
    ASSERT_FALSE(page.empty()) << "doc/marbeval.6 not found under " MARBEVAL_SOURCE_DIR;
    // The leading newline ties the match to the start of a line, so the same words inside running
    // text are not taken for the heading.
    const size_t from = page.find("\n.SH \"UCI OPTIONS\"");
    ASSERT_NE(from, std::string::npos) << "doc/marbeval.6 has no .SH \"UCI OPTIONS\" section";
    // The search for the next heading starts after the newline at from, so it cannot find this
    // section's own heading. If this is the last section, the count is huge and substr stops at
    // the end of the page.
    std::string section = page.substr(from + 1, page.find("\n.SH ", from + 1) - from);
    // The page source writes a hyphen as "\-". Dropping only the backslash leaves the plain hyphen
    // that the engine's option names would use.
    for (size_t dash; (dash = section.find("\\-")) != std::string::npos;) section.erase(dash, 1);
    for (const auto& [name, line] : uciOptionLines())
        EXPECT_NE(section.find(name), std::string::npos)
            << "doc/marbeval.6's UCI OPTIONS section does not name `" << name
            << "`, which the uci answer lists";
}

// The README's set-up: exactly two commands, the first building the engine
// alone; no build command there, in CONTRIBUTING.md or in the CI script
// runs a bare -j (as many jobs at once as there are files).
TEST(Docs, ReadmeSetUpCommands) {
    const std::string readme = readSourceFile("README.md");
    const size_t from = readme.find("\n### Set-up\n");
    ASSERT_NE(from, std::string::npos) << "README.md has no ### Set-up section";
    const std::string section = readme.substr(from + 1, readme.find("\n### ", from + 1) - from);
    std::vector<std::string> commands;
    for (const std::string& line : splitLines(section))
        if (line.rfind("    ", 0) == 0) commands.push_back(line.substr(4));
    ASSERT_EQ(commands.size(), 2u) << section;
    EXPECT_NE(commands[0].find("cmake --build build --target marbeval -j \"$(nproc)\""),
              std::string::npos)
        << commands[0];
    EXPECT_NE(commands[1].find("cmake --build build -j \"$(nproc)\""), std::string::npos)
        << commands[1];
    for (const char* file : {"README.md", "CONTRIBUTING.md", ".ci/run"}) {
        const std::vector<std::string> lines = splitLines(readSourceFile(file));
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.find("cmake --build") == std::string::npos) continue;
            // The number of jobs follows: digits, or a shell word such as "$(nproc)".
            for (size_t at = line.find(" -j"); at != std::string::npos;
                 at = line.find(" -j", at + 1)) {
                const size_t next = line.find_first_not_of(' ', at + 3);
                EXPECT_TRUE(next != std::string::npos && next <= at + 4 &&
                            (isdigit(static_cast<unsigned char>(line[next])) || line[next] == '"' ||
                             line[next] == '$'))
                    << file << " line " << i + 1 << " builds with a bare -j: " << line;
            }
        }
    }
}
