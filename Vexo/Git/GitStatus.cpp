#include "Vexo/Git/GitStatus.h"

#include "Vexo/Git/GitText.h"

#include <limits>

namespace korvel {

namespace {

int count(std::string_view field)
{
    if (field.empty())
        return 0;
    auto value = gittext::integer(field.substr(1));
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(*value);
}

} // namespace

std::optional<GitStatus> GitStatus::parse(std::string_view output)
{
    GitStatus status;
    std::optional<std::string_view> head;
    std::optional<std::string_view> oid;
    for (auto line : gittext::split(output, '\n', true)) {
        auto fields = gittext::split(line, ' ', true);
        if (fields.empty())
            continue;
        auto kind = fields[0];
        if (kind == "#") {
            if (fields.size() <= 2)
                continue;
            if (fields[1] == "branch.head") {
                head = fields[2];
            } else if (fields[1] == "branch.oid") {
                oid = fields[2];
            } else if (fields[1] == "branch.ab") {
                status.ahead = count(fields[2]);
                status.behind = fields.size() > 3 ? count(fields[3]) : 0;
            }
        } else if ((kind == "1" || kind == "2") && fields.size() >= 2) {
            auto xy = fields[1];
            if (xy.front() != '.')
                status.hasStaged = true;
            if (xy.back() != '.')
                status.hasModified = true;
        } else if (kind == "u") {
            status.hasModified = true;
        } else if (kind == "?") {
            status.hasUntracked = true;
        }
    }
    if (!head)
        return std::nullopt;
    if (*head == "(detached)")
        status.branch = oid ? std::string(gittext::prefixCharacters(*oid, 7)) : std::string();
    else
        status.branch = std::string(*head);
    return status;
}

std::string GitStatus::marks() const
{
    std::string text;
    if (hasModified)
        text += "!";
    if (hasStaged)
        text += "+";
    if (hasUntracked)
        text += "?";
    if (ahead > 0)
        text += "\u21E1" + std::to_string(ahead);
    if (behind > 0)
        text += "\u21E3" + std::to_string(behind);
    return text;
}

} // namespace korvel
