#include "Vexo/Git/GitStash.h"

#include "Vexo/Git/GitText.h"

#include <span>

namespace korvel {

std::vector<GitStash> GitStash::parse(std::string_view output)
{
    std::vector<GitStash> stashes;
    // Every field ends with NUL: selector, time, subject.
    auto fields = gittext::terminatedFields(output, '\0');
    for (std::size_t index = 0; index + 3 <= fields.size(); index += 3) {
        std::span parts(fields.data() + index, 3);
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
