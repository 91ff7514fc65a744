#include "Platform/Processes/Environment.h"

#include <algorithm>

extern char** environ;

namespace korvel {

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry)
        result.emplace_back(*entry);
    return result;
}

void settingVariable(std::vector<std::string>& environment, std::string_view name, std::string_view value)
{
    std::string entry{name};
    entry += '=';
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(entry); });
    entry += value;
    environment.push_back(std::move(entry));
}

} // namespace korvel
