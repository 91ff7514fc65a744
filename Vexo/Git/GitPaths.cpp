#include "Vexo/Git/GitPaths.h"

#include "Vexo/Git/GitText.h"

namespace korvel {

GitPaths GitPaths::parse(std::string_view output)
{
    GitPaths paths;
    auto records = gittext::split(output, '\0', true);
    for (std::size_t index = 0; index < records.size(); ++index) {
        auto record = records[index];
        std::size_t splits = 0;
        State state;
        switch (record.front()) {
        case '1':
        case '2':
            splits = record.front() == '1' ? 8 : 9;
            state = record.size() >= 4 && record[3] == '.' ? State::staged : State::modified;
            break;
        case 'u':
            splits = 10;
            state = State::modified;
            break;
        case '?':
            splits = 1;
            state = State::untracked;
            break;
        case '!':
            splits = 1;
            state = State::ignored;
            break;
        default:
            continue;
        }
        std::string_view path = gittext::splitMax(record, ' ', splits).back();
        if (path.ends_with('/'))
            path.remove_suffix(1);
        paths.states[std::string(path)] = state;
        if (record.front() == '2')
            ++index; // the path before the rename
    }
    // Later passes win: modified over staged over untracked.
    for (auto pass : {State::untracked, State::staged, State::modified}) {
        for (const auto& [path, state] : paths.states) {
            if (state != pass)
                continue;
            std::string_view folder = path;
            for (auto slash = folder.rfind('/'); slash != std::string_view::npos; slash = folder.rfind('/')) {
                folder = folder.substr(0, slash);
                paths.folders[std::string(folder)] = pass;
            }
        }
    }
    return paths;
}

std::optional<GitPaths::State> GitPaths::state(std::string_view path) const
{
    std::string key(path);
    if (auto found = states.find(key); found != states.end())
        return found->second;
    if (auto found = folders.find(key); found != folders.end())
        return found->second;
    std::string_view ancestor = path;
    for (auto slash = ancestor.rfind('/'); slash != std::string_view::npos; slash = ancestor.rfind('/')) {
        ancestor = ancestor.substr(0, slash);
        if (auto found = states.find(std::string(ancestor)); found != states.end())
            return found->second;
    }
    return std::nullopt;
}

} // namespace korvel
