#include "Vexo/Git/GitWorktree.h"

#include "Vexo/Git/GitText.h"

#include <optional>

namespace korvel {

std::vector<GitWorktree> GitWorktree::parse(std::string_view output)
{
    std::vector<GitWorktree> worktrees;
    for (auto block : gittext::splitMax(output, "\n\n", std::string_view::npos)) {
        std::optional<std::string_view> path, branch, head;
        bool bare = false;
        for (auto line : gittext::split(block, '\n', true)) {
            if (line == "bare")
                bare = true;
            else if (line.starts_with("worktree "))
                path = line.substr(9);
            else if (line.starts_with("branch refs/heads/"))
                branch = line.substr(18);
            else if (line.starts_with("HEAD "))
                head = gittext::prefixCharacters(line.substr(5), 7);
        }
        if (bare || !path)
            continue;
        worktrees.push_back({std::string(*path), std::string(branch ? *branch : head ? *head : "")});
    }
    return worktrees;
}

} // namespace korvel
