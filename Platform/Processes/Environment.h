#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// The calling process's environment as "NAME=value" entries, less what setForThisProcess set:
// what children are started with.
std::vector<std::string> currentEnvironment();

// Sets a variable that tunes this process alone, unless the user set it already; children started
// with currentEnvironment() do not inherit it. Only before other threads start: setenv races with
// getenv on other threads.
void setForThisProcess(const char* name, const char* value);

// The texts' characters as the null-ended pointer list exec and posix_spawn take for arguments or
// an environment; valid while the texts are.
std::vector<char*> pointerList(std::vector<std::string>& texts);

// Sets NAME to value in an environment list, replacing an existing entry.
void settingVariable(std::vector<std::string>& environment, std::string_view name, std::string_view value);

} // namespace korvel
