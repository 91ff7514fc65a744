/*
 * Decides whether closing something needs a question first, and which one. Each maker weighs what
 * runs in the tabs against the remote tabs, and gives nullopt when there is nothing to ask about.
 * The makers for several tabs, a window and quitting share one tally of running programs, while
 * the one for a single tab looks at its remote host before its program. No state is kept between
 * calls.
 */
#include "Vexo/Workspace/CloseQuestion.h"

namespace korvel {

namespace {

struct Running {
    int count = 0;
    std::vector<std::string> programs;
};

Running running(const CloseQuestion::Foregrounds& foregrounds)
{
    Running result;
    for (const auto& foreground : foregrounds) {
        if (foreground && foreground->isRunningProgram) {
            ++result.count;
            // An unnamed program still counts, so `count` can exceed the names: two running tabs,
            // one unnamed, give 2 and a single name.
            if (foreground->name) result.programs.push_back(*foreground->name);
        }
    }
    return result;
}

} // namespace

std::optional<CloseQuestion> CloseQuestion::makeCloseTab(const std::optional<Foreground>& foreground,
                                                         const std::optional<std::string>& remoteHost)
{
    // A remote tab asks even when it runs nothing; `program` is then empty.
    if (remoteHost) {
        std::optional<std::string> program;
        if (foreground && foreground->isRunningProgram) program = foreground->name;
        return CloseQuestion{CloseRemoteTab{program, *remoteHost}};
    }
    if (foreground && foreground->isRunningProgram && !foreground->host) {
        return CloseQuestion{CloseTab{foreground->name}};
    }
    return std::nullopt;
}

std::optional<CloseQuestion> CloseQuestion::makeCloseTabs(const Foregrounds& foregrounds, int remoteTabCount)
{
    auto found = running(foregrounds);
    if (found.count == 0 && remoteTabCount < 1) return std::nullopt;
    return CloseQuestion{CloseTabs{found.count, std::move(found.programs), remoteTabCount}};
}

std::optional<CloseQuestion> CloseQuestion::makeCloseWindow(const Foregrounds& foregrounds, int remoteTabCount)
{
    auto found = running(foregrounds);
    if (found.count == 0 && remoteTabCount < 1) return std::nullopt;
    return CloseQuestion{CloseWindow{found.count, std::move(found.programs), remoteTabCount}};
}

std::optional<CloseQuestion> CloseQuestion::makeQuit(const Foregrounds& foregrounds, int remoteTabCount,
                                                     int hiddenSessionCount)
{
    auto found = running(foregrounds);
    // One hidden session is enough to ask, even with no program and no remote tab.
    if (found.count == 0 && remoteTabCount < 1 && hiddenSessionCount < 1) return std::nullopt;
    return CloseQuestion{Quit{found.count, std::move(found.programs), remoteTabCount, hiddenSessionCount}};
}

} // namespace korvel
