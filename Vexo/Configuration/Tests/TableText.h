#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace korvel::testing {

// The rows of a table written as "| a | b |" lines, each cell trimmed; other lines are skipped.
inline std::vector<std::vector<std::string>> rowsOf(const char* table)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] != '|')
            continue;
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        std::string cell;
        while (std::getline(parts, cell, '|')) {
            auto begin = cell.find_first_not_of(' ');
            auto end = cell.find_last_not_of(' ');
            cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
        }
        rows.push_back(cells);
    }
    return rows;
}

} // namespace korvel::testing
