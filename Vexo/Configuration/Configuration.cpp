#include "Vexo/Configuration/Configuration.h"

#include "Vexo/Configuration/ConfigurationCharacters.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <locale.h>
#include <unordered_map>

namespace korvel {
namespace {

using Key = Configuration::Key;

template<class T, size_t N>
std::optional<T> lookUp(const std::pair<T, std::string_view> (&table)[N], std::string_view text)
{
    for (const auto& [value, name] : table)
        if (name == text)
            return value;
    return std::nullopt;
}

template<class T, size_t N>
std::string_view nameOf(const std::pair<T, std::string_view> (&table)[N], T value)
{
    for (const auto& [candidate, name] : table)
        if (candidate == value)
            return name;
    return {};
}

constexpr std::pair<Configuration::ThemeName, std::string_view> themeNames[] = {
    {Configuration::ThemeName::classic, "classic"},
    {Configuration::ThemeName::crt, "crt"},
    {Configuration::ThemeName::minimal, "minimal"},
    {Configuration::ThemeName::minimalZero, "minimal-zero"},
    {Configuration::ThemeName::win95, "win95"},
};
constexpr std::pair<Configuration::Appearance, std::string_view> appearanceNames[] = {
    {Configuration::Appearance::dark, "dark"},
    {Configuration::Appearance::light, "light"},
    {Configuration::Appearance::system, "system"},
};
constexpr std::pair<Configuration::Phosphor, std::string_view> phosphorNames[] = {
    {Configuration::Phosphor::amber, "amber"},
    {Configuration::Phosphor::green, "green"},
};
constexpr std::pair<Key, std::string_view> keyNames[] = {
    {Key::allowRemoteTabs, "allow-remote-tabs"},
    {Key::appearance, "appearance"},
    {Key::crtEffects, "crt-effects"},
    {Key::crtPhosphor, "crt-phosphor"},
    {Key::fontFamily, "font-family"},
    {Key::fontSize, "font-size"},
    {Key::frameStatsAlways, "frame-stats-always"},
    {Key::restoreTabs, "restore-tabs"},
    {Key::scrollbackLines, "scrollback-lines"},
    {Key::shell, "shell"},
    {Key::shellIntegration, "shell-integration"},
    {Key::sidebarHiddenFiles, "sidebar-hidden-files"},
    {Key::theme, "theme"},
};

// A setter stores the converted value when the value text is acceptable and says whether it did.
using Setter = std::function<bool(Configuration&, std::string_view)>;

template<class T>
Setter enumSetter(T Configuration::*field)
{
    return [field](Configuration& configuration, std::string_view value) {
        auto parsed = fromRawValue<T>(value);
        if (parsed)
            configuration.*field = *parsed;
        return parsed.has_value();
    };
}

Setter boolSetter(bool Configuration::*field)
{
    return [field](Configuration& configuration, std::string_view value) {
        if (value != "true" && value != "false")
            return false;
        configuration.*field = value == "true";
        return true;
    };
}

// The whole text as a number in strtod's C-locale syntax, with no leading whitespace.
std::optional<double> cNumber(std::string_view text)
{
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))
        return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value;
}

// An optional sign and ASCII digits only, fitting a signed 64-bit integer.
std::optional<int64_t> decimalInteger(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

const std::unordered_map<Key, Setter>& setters()
{
    // Built once, on the first parse of any thread; only read afterwards.
    static const std::unordered_map<Key, Setter> table = [] {
        std::unordered_map<Key, Setter> setters;
        setters[Key::theme] = enumSetter(&Configuration::theme);
        setters[Key::appearance] = enumSetter(&Configuration::appearance);
        setters[Key::crtEffects] = boolSetter(&Configuration::crtEffects);
        setters[Key::crtPhosphor] = enumSetter(&Configuration::crtPhosphor);
        setters[Key::fontFamily] = [](Configuration& configuration, std::string_view value) {
            if (value.empty())
                return false;
            configuration.fontFamily = std::string(value);
            return true;
        };
        setters[Key::fontSize] = [](Configuration& configuration, std::string_view value) {
            auto size = cNumber(value);
            // NaN fails both comparisons.
            if (!size || !(*size >= 6 && *size <= 72))
                return false;
            configuration.fontSize = *size;
            return true;
        };
        setters[Key::shell] = [](Configuration& configuration, std::string_view value) {
            if (value.empty() || value.front() != '/')
                return false;
            configuration.shell = std::string(value);
            return true;
        };
        setters[Key::scrollbackLines] = [](Configuration& configuration, std::string_view value) {
            auto lines = decimalInteger(value);
            if (!lines || *lines < 0)
                return false;
            configuration.scrollbackLines = *lines;
            return true;
        };
        setters[Key::shellIntegration] = boolSetter(&Configuration::shellIntegration);
        setters[Key::restoreTabs] = boolSetter(&Configuration::restoreTabs);
        setters[Key::sidebarHiddenFiles] = boolSetter(&Configuration::sidebarHiddenFiles);
        setters[Key::frameStatsAlways] = boolSetter(&Configuration::frameStatsAlways);
        setters[Key::allowRemoteTabs] = boolSetter(&Configuration::allowRemoteTabs);
        return setters;
    }();
    return table;
}

// The text before the first "#" character, or all of it.
std::string_view beforeComment(std::string_view line)
{
    for (auto character : configuration::characters(line))
        if (character == "#")
            return line.substr(0, static_cast<size_t>(character.data() - line.data()));
    return line;
}

// Splits at "=" into at most two non-empty pieces; leading "=" characters are skipped.
std::vector<std::string_view> splitAtEquals(std::string_view content)
{
    std::vector<std::string_view> pieces;
    size_t pieceStart = 0;
    for (auto character : configuration::characters(content)) {
        auto offset = static_cast<size_t>(character.data() - content.data());
        if (offset < pieceStart || character != "=")
            continue;
        if (offset > pieceStart) {
            pieces.push_back(content.substr(pieceStart, offset - pieceStart));
            auto rest = content.substr(offset + character.size());
            if (!rest.empty())
                pieces.push_back(rest);
            return pieces;
        }
        pieceStart = offset + character.size();
    }
    if (pieceStart < content.size())
        pieces.push_back(content.substr(pieceStart));
    return pieces;
}

} // namespace

std::optional<std::pair<std::string_view, std::string_view>> configuration::assignmentIn(std::string_view line)
{
    auto pieces = splitAtEquals(configuration::trimmed(beforeComment(line)));
    if (pieces.size() != 2)
        return std::nullopt;
    return std::pair{configuration::trimmed(pieces[0]), configuration::trimmed(pieces[1])};
}

std::string_view rawValue(Configuration::ThemeName value) { return nameOf(themeNames, value); }
std::string_view rawValue(Configuration::Appearance value) { return nameOf(appearanceNames, value); }
std::string_view rawValue(Configuration::Phosphor value) { return nameOf(phosphorNames, value); }
std::string_view rawValue(Configuration::Key value) { return nameOf(keyNames, value); }

template<> std::optional<Configuration::ThemeName> fromRawValue(std::string_view text) { return lookUp(themeNames, text); }
template<> std::optional<Configuration::Appearance> fromRawValue(std::string_view text) { return lookUp(appearanceNames, text); }
template<> std::optional<Configuration::Phosphor> fromRawValue(std::string_view text) { return lookUp(phosphorNames, text); }
template<> std::optional<Configuration::Key> fromRawValue(std::string_view text) { return lookUp(keyNames, text); }

Configuration::Parsed Configuration::parse(std::string_view text)
{
    Parsed parsed;
    const auto& table = setters();
    auto lines = configuration::linesOf(text);
    int64_t number = 0;
    for (auto line : lines) {
        ++number;
        // A carriage return before a line feed is part of the line end.
        bool endsInLineFeed = static_cast<size_t>(number) < lines.size();
        if (endsInLineFeed && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (configuration::trimmed(beforeComment(line)).empty())
            continue;
        auto assignment = configuration::assignmentIn(line);
        if (!assignment) {
            parsed.warnings.push_back(MalformedLine{number});
            continue;
        }
        auto [keyText, valueText] = *assignment;
        auto key = fromRawValue<Key>(keyText);
        if (!key) {
            parsed.warnings.push_back(UnknownKey{number, std::string(keyText)});
            continue;
        }
        if (!table.at(*key)(parsed.configuration, valueText))
            parsed.warnings.push_back(BadValue{number, std::string(keyText), std::string(valueText)});
    }
    return parsed;
}

} // namespace korvel
