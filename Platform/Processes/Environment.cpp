#include "Platform/Processes/Environment.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace korvel {

namespace {

// "NAME=" of each variable set for this process alone; written before other threads start.
std::vector<std::string>& ownVariables()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (std::ranges::none_of(ownVariables(), [&](const std::string& own) { return text.starts_with(own); }))
            result.emplace_back(text);
    }
    return result;
}

void setForThisProcess(const char* name, const char* value)
{
    if (std::getenv(name) || ::setenv(name, value, 0) != 0)
        return;
    ownVariables().push_back(std::string(name) + '=');
}

std::vector<char*> pointerList(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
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
