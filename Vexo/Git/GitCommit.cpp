#include "Vexo/Git/GitCommit.h"

#include "Vexo/Git/GitText.h"

namespace korvel {

std::vector<GitCommit> GitCommit::parse(std::string_view output)
{
    // Every field ends with NUL, which no name or subject can hold: hash, author, time, subject.
    std::vector<GitCommit> commits;
    auto fields = gittext::terminatedFields(output, '\0');
    for (std::size_t index = 0; index + 4 <= fields.size(); index += 4) {
        auto seconds = gittext::number(fields[index + 2]);
        if (!seconds)
            continue;
        commits.push_back({std::string(fields[index]), std::string(fields[index + 3]), std::string(fields[index + 1]),
            gittext::dateFromSeconds(*seconds)});
    }
    return commits;
}

} // namespace korvel
