#include "Vexo/Configuration/Assignment.h"

#include "Vexo/Configuration/ConfigurationCharacters.h"

#include <algorithm>

namespace korvel {
namespace {

size_t offsetIn(std::string_view text, std::string_view slice)
{
    return static_cast<size_t>(slice.data() - text.data());
}

} // namespace

std::optional<Assignment> Assignment::parse(std::string_view line)
{
    using namespace configuration;
    auto parts = characters(line);

    Assignment assignment;
    size_t index = 0;
    while (index < parts.size() && isBlank(parts[index]))
        ++index;
    size_t bodyIndex = 0;
    if (index < parts.size() && parts[index] == "#") {
        assignment.isCommented = true;
        ++index;
        while (index < parts.size() && isBlank(parts[index]))
            ++index;
        bodyIndex = index;
    }
    size_t bodyStart = bodyIndex < parts.size() ? offsetIn(line, parts[bodyIndex]) : line.size();

    size_t contentEndIndex = bodyIndex;
    while (contentEndIndex < parts.size() && parts[contentEndIndex] != "#")
        ++contentEndIndex;
    size_t contentEnd = line.size();
    if (contentEndIndex < parts.size()) {
        contentEnd = offsetIn(line, parts[contentEndIndex]);
        assignment.comment = Comment{line.substr(contentEnd), static_cast<int64_t>(contentEndIndex)};
    }
    if (contentEndIndex == bodyIndex)
        return std::nullopt;

    size_t equalsIndex = bodyIndex;
    while (equalsIndex < contentEndIndex && parts[equalsIndex] != "=")
        ++equalsIndex;
    if (equalsIndex == contentEndIndex)
        return std::nullopt;

    size_t equalsOffset = offsetIn(line, parts[equalsIndex]);
    auto key = trimmed(line.substr(bodyStart, equalsOffset - bodyStart));
    if (key.empty())
        return std::nullopt;
    // Letters and "-" only, so prose in comments is never taken for a setting.
    for (auto character : characters(key))
        if (character != "-" && !isLetter(character))
            return std::nullopt;
    assignment.key = key;

    size_t valueIndex = equalsIndex + 1;
    while (valueIndex < contentEndIndex && isBlank(parts[valueIndex]))
        ++valueIndex;
    size_t valueStart = valueIndex < parts.size() ? offsetIn(line, parts[valueIndex]) : line.size();
    valueStart = std::min(valueStart, contentEnd);
    assignment.head = line.substr(bodyStart, valueStart - bodyStart);
    assignment.value = trimmed(line.substr(valueStart, contentEnd - valueStart));
    return assignment;
}

std::string Assignment::rendered(std::string_view newValue, bool commented) const
{
    std::string line = commented ? "# " : "";
    line += head;
    line += newValue;
    if (comment) {
        auto length = static_cast<int64_t>(configuration::characters(line).size());
        line.append(static_cast<size_t>(std::max<int64_t>(1, comment->column - length)), ' ');
        line += comment->text;
    }
    return line;
}

} // namespace korvel
