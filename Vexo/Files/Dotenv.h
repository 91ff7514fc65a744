#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

using EnvironmentVariables = std::map<std::string, std::string>;

// Variables in dotenv syntax: the permanent `env` file and each profile file. Reading never fails:
// a line that cannot be read is left out and its number recorded.
struct Dotenv {
    EnvironmentVariables variables;
    std::vector<int> skippedLines; // 1-based, ascending

    static Dotenv parse(std::string_view text);
    // One line per variable, sorted by name, each value quoted; the empty text for no variables.
    std::string text() const;
    // The written form of one value: single-quoted, or double-quoted with escapes.
    static std::string quote(std::string_view value);

    bool operator==(const Dotenv&) const = default;
};

// Whether the whole name matches [A-Za-z_][A-Za-z0-9_]*.
bool isVariableName(std::string_view name);

namespace dotenv {
// Blanks are the tab and the space separators (general category Zs); line breaks are not blanks.
std::string_view trimmingBlanks(std::string_view text);
} // namespace dotenv

} // namespace korvel
