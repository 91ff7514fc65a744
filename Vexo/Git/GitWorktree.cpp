#include "Vexo/Git/GitWorktree.h"

#include "Vexo/Git/GitText.h"

#include <optional>

namespace korvel {

std::vector<GitWorktree> GitWorktree::parse(std::string_view output)
{
    // With -z every line ends with NUL (a path may hold a line break) and an empty line ends a
    // worktree's block.
    std::vector<GitWorktree> worktrees;
    for (auto block : gittext::splitMax(output, std::string_view("\0\0", 2), std::string_view::npos)) {
        std::optional<std::string_view> path, branch, head;
        bool bare = false;
        for (auto line : gittext::split(block, '\0', true)) {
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
