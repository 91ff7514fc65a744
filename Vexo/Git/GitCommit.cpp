#include "Vexo/Git/GitCommit.h"

#include "Vexo/Git/GitText.h"

namespace korvel {

std::vector<GitCommit> GitCommit::parse(std::string_view output)
{
    std::vector<GitCommit> commits;
    for (auto record : gittext::split(output, '\0', true)) {
        auto parts = gittext::splitMax(record, '\x1f', 3);
        if (parts.size() != 4)
            continue;
        auto seconds = gittext::number(parts[2]);
        if (!seconds)
            continue;
        commits.push_back({std::string(parts[0]), std::string(parts[3]), std::string(parts[1]),
            gittext::dateFromSeconds(*seconds)});
    }
    return commits;
}

} // namespace korvel
