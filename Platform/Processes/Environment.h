#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The calling process's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// Sets NAME to value in an environment list, replacing an existing entry.
void settingVariable(std::vector<std::string>& environment, std::string_view name, std::string_view value);

} // namespace korvel
