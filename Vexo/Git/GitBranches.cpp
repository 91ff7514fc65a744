#include "Vexo/Git/GitBranches.h"

#include "Vexo/Git/GitText.h"

#include <algorithm>

namespace korvel {

GitBranches GitBranches::parse(std::string_view output)
{
    GitBranches branches;
    for (auto line : gittext::split(output, '\n', true)) {
        auto parts = gittext::split(line, '\0', false);
        if (parts.size() != 4 || !parts[3].empty())
            continue;
        std::string name(parts[2]);
        if (parts[1].starts_with("refs/heads/")) {
            if (parts[0] == "*")
                branches.current = name;
            branches.local.push_back(std::move(name));
        } else if (parts[1].starts_with("refs/remotes/")) {
            branches.remote.push_back(std::move(name));
        }
    }
    if (branches.current) {
        auto found = std::find(branches.local.begin(), branches.local.end(), *branches.current);
        if (found != branches.local.end())
            std::rotate(branches.local.begin(), found, found + 1);
    }
    return branches;
}

} // namespace korvel
