#include "Vexo/Git/GitStash.h"

#include "Vexo/Git/GitText.h"

namespace korvel {

std::vector<GitStash> GitStash::parse(std::string_view output)
{
    std::vector<GitStash> stashes;
    for (auto record : gittext::split(output, '\0', true)) {
        auto parts = gittext::splitMax(record, '\x1f', 2);
        if (parts.size() != 3)
            continue;
        auto seconds = gittext::number(parts[1]);
        if (!seconds)
            continue;
        GitStash stash{std::string(parts[0]), std::string(parts[2]), std::nullopt, gittext::dateFromSeconds(*seconds)};
        std::string_view text = parts[2];
        auto colon = text.find(": ");
        if (text.starts_with("On ") && colon != std::string_view::npos) {
            stash.branch = std::string(text.substr(3, colon - 3));
            stash.message = std::string(text.substr(colon + 2));
        } else if (text.starts_with("WIP on ") && colon != std::string_view::npos) {
            stash.branch = std::string(text.substr(7, colon - 7));
        }
        stashes.push_back(std::move(stash));
    }
    return stashes;
}

} // namespace korvel
