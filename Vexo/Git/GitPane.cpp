#include "Vexo/Git/GitPane.h"

namespace korvel {

std::string_view rawText(GitPane pane)
{
    switch (pane) {
    case GitPane::status: return "status";
    case GitPane::commits: return "commits";
    case GitPane::branches: return "branches";
    case GitPane::worktrees: return "worktrees";
    case GitPane::stashes: return "stashes";
    }
    return "status";
}

std::optional<GitPane> gitPane(std::string_view text)
{
    for (auto pane : allGitPanes)
        if (rawText(pane) == text)
            return pane;
    return std::nullopt;
}

} // namespace korvel
