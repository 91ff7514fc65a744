#include "Vexo/Git/ItemGit.h"

#include "Vexo/Git/GitStatus.h"
#include "Vexo/Git/GitText.h"

#include <array>

namespace korvel {

namespace {

// Line feed, carriage return, vertical tab, form feed, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
constexpr std::array<std::string_view, 7> newlines{"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"};

std::string_view trimmingNewlines(std::string_view text)
{
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (auto newline : newlines) {
            if (text.starts_with(newline)) {
                text.remove_prefix(newline.size());
                trimmed = true;
            }
            if (text.ends_with(newline)) {
                text.remove_suffix(newline.size());
                trimmed = true;
            }
        }
    }
    return text;
}

} // namespace

std::optional<ItemGit::Commit> ItemGit::Commit::parse(std::string_view text)
{
    auto fields = gittext::split(trimmingNewlines(text), '\0', false);
    if (fields.size() != 3)
        return std::nullopt;
    auto seconds = gittext::number(fields[1]);
    if (!seconds)
        return std::nullopt;
    return Commit{std::string(fields[2]), std::string(fields[0]), gittext::dateFromSeconds(*seconds)};
}

std::optional<ItemGit> ItemGit::parse(std::string_view status, std::string_view commit)
{
    auto parsed = GitStatus::parse(status);
    if (!parsed)
        return std::nullopt;
    ItemGit item;
    item.branch = parsed->branch;
    if (parsed->hasModified)
        item.change = Change::modified;
    else if (parsed->hasStaged)
        item.change = Change::staged;
    else if (parsed->hasUntracked)
        item.change = Change::untracked;
    for (auto line : gittext::split(status, '\n', true))
        if (!line.starts_with('#'))
            ++item.changedCount;
    item.commit = Commit::parse(commit);
    return item;
}

} // namespace korvel
