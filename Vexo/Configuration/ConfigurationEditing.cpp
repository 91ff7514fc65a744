#include "Vexo/Configuration/ConfigurationEditing.h"

#include "Platform/Log/Error.h"
#include "Platform/Text/Text.h"
#include "Vexo/Configuration/Assignment.h"
#include "Vexo/Configuration/ConfigurationCharacters.h"
#include "Vexo/Configuration/ConfigurationValueError.h"

#include <optional>
#include <utility>
#include <vector>

namespace korvel {
namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// Line breaks that would end the assignment early for the parser, an editor or another reader.
bool holdsLineBreak(std::string_view value)
{
    static constexpr std::string_view breaks[] = {
        "\n", "\r", std::string_view("\0", 1), "\v", "\f", "\u0085", "\u2028", "\u2029",
    };
    for (auto lineBreak : breaks)
        if (value.find(lineBreak) != std::string_view::npos)
            return true;
    return false;
}

// The line without the carriage return of a CR LF line end, which the parser reads as no part of
// the line, and that carriage return ("" when there is none). Only a line followed by a line feed
// has one.
std::pair<std::string_view, std::string_view> splitLineEnd(const std::vector<std::string_view>& lines, size_t index)
{
    auto line = lines[index];
    if (index + 1 < lines.size() && !line.empty() && line.back() == '\r')
        return {line.substr(0, line.size() - 1), line.substr(line.size() - 1)};
    return {line, {}};
}

// The written line must give the parser exactly this key and value back.
std::string checkedLine(std::string line, std::string_view key, std::string_view value)
{
    auto read = configuration::assignmentIn(line);
    if (!read || read->first != key || read->second != value)
        throw TypedError<ConfigurationValueError>(ConfigurationValueError::changedOnReading,
            "value would not read back unchanged");
    return line;
}

} // namespace

std::string_view errorTypeName(ConfigurationValueError) { return "ConfigurationValueError"; }

std::string_view errorCaseName(ConfigurationValueError error)
{
    switch (error) {
    case ConfigurationValueError::lineBreak: return "lineBreak";
    case ConfigurationValueError::notUtf8: return "notUtf8";
    case ConfigurationValueError::changedOnReading: return "changedOnReading";
    }
    return "unknown";
}

std::string setConfigurationValue(std::string_view value, Configuration::Key key, std::string_view text)
{
    if (!text::isValidUtf8(value))
        throw TypedError<ConfigurationValueError>(ConfigurationValueError::notUtf8, "value is not UTF-8");
    if (holdsLineBreak(value))
        throw TypedError<ConfigurationValueError>(ConfigurationValueError::lineBreak, "value holds a line break");

    auto keyText = rawValue(key);
    auto lines = configuration::linesOf(text);
    std::optional<size_t> lastLive;
    std::optional<size_t> lastCommented;
    std::optional<Assignment> chosenLive;
    std::optional<Assignment> chosenCommented;
    for (size_t i = 0; i < lines.size(); ++i) {
        auto assignment = Assignment::parse(splitLineEnd(lines, i).first);
        if (!assignment || assignment->key != keyText)
            continue;
        if (assignment->isCommented) {
            lastCommented = i;
            chosenCommented = assignment;
        } else {
            lastLive = i;
            chosenLive = assignment;
        }
    }

    if (!lastLive && !lastCommented) {
        std::string result(text);
        if (!result.empty() && result.back() != '\n')
            result += '\n';
        result += checkedLine(std::string(keyText) + " = " + std::string(value), keyText, value);
        result += '\n';
        return result;
    }

    size_t index = lastLive ? *lastLive : *lastCommented;
    const Assignment& chosen = lastLive ? *chosenLive : *chosenCommented;
    std::vector<std::string> edited(lines.begin(), lines.end());
    // The rewritten line keeps its own line end, so a CR LF file stays one.
    edited[index] = checkedLine(chosen.rendered(value, false), keyText, value) + std::string(splitLineEnd(lines, index).second);
    return joined(edited);
}

std::string resetConfigurationValue(Configuration::Key key, std::string_view text)
{
    auto keyText = rawValue(key);
    std::vector<std::string> edited;
    for (auto line : configuration::linesOf(text)) {
        auto assignment = Assignment::parse(line);
        if (assignment && !assignment->isCommented && assignment->key == keyText)
            edited.push_back(assignment->rendered(assignment->value, true));
        else
            edited.emplace_back(line);
    }
    return joined(edited);
}

std::string configurationLineText(int64_t number, std::string_view text)
{
    auto lines = configuration::linesOf(text);
    if (number < 1 || static_cast<uint64_t>(number) > lines.size())
        return {};
    return std::string(configuration::trimmed(splitLineEnd(lines, static_cast<size_t>(number - 1)).first));
}

} // namespace korvel
