#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A path written so that the shell reads it back as one word.
std::string shellEscapedPath(std::string_view path);
// Several paths, joined by blanks, with one blank after the last.
std::string shellEscapedPaths(const std::vector<std::string>& paths);
// export NAME='VALUE', every ' in the value written as '\''.
std::string exportCommand(std::string_view name, std::string_view value);

bool isValidProfileName(std::string_view name);
bool isProfileNameTaken(std::string_view name, const std::vector<std::string>& among);

} // namespace korvel
