#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel {

// The thirteen settings of the configuration file, with their defaults.
struct Configuration {
    enum class ThemeName { classic, crt, minimal, minimalZero, win95 };
    enum class Appearance { dark, light, system };
    enum class Phosphor { amber, green };
    enum class Key {
        allowRemoteTabs,
        appearance,
        crtEffects,
        crtPhosphor,
        fontFamily,
        fontSize,
        frameStatsAlways,
        restoreTabs,
        scrollbackLines,
        shell,
        shellIntegration,
        sidebarHiddenFiles,
        theme,
    };

    // One line that could not be used; `line` counts from 1.
    struct BadValue {
        int64_t line;
        std::string key;
        std::string value;
        bool operator==(const BadValue&) const = default;
    };
    struct MalformedLine {
        int64_t line;
        bool operator==(const MalformedLine&) const = default;
    };
    struct UnknownKey {
        int64_t line;
        std::string key;
        bool operator==(const UnknownKey&) const = default;
    };
    using Warning = std::variant<BadValue, MalformedLine, UnknownKey>;

    struct Parsed;

    ThemeName theme = ThemeName::minimal;
    Appearance appearance = Appearance::system;
    Phosphor crtPhosphor = Phosphor::green;
    bool crtEffects = true;
    std::optional<std::string> fontFamily;
    double fontSize = 13;
    std::optional<std::string> shell;
    bool shellIntegration = true;
    int64_t scrollbackLines = 10000;
    bool restoreTabs = true;
    bool sidebarHiddenFiles = false;
    bool frameStatsAlways = false;
    bool allowRemoteTabs = false;

    bool operator==(const Configuration&) const = default;

    // Every key, in case order.
    static constexpr std::array<Key, 13> allKeys{
        Key::allowRemoteTabs, Key::appearance,       Key::crtEffects,         Key::crtPhosphor,
        Key::fontFamily,      Key::fontSize,         Key::frameStatsAlways,   Key::restoreTabs,
        Key::scrollbackLines, Key::shell,            Key::shellIntegration,   Key::sidebarHiddenFiles,
        Key::theme,
    };

    // Never fails: unusable lines become warnings (in line order) and keep the earlier value.
    static Parsed parse(std::string_view text);
};

struct Configuration::Parsed {
    Configuration configuration;
    std::vector<Configuration::Warning> warnings;
};

// The texts the enumerations stand for in the file, and back (exact, case-sensitive match only).
std::string_view rawValue(Configuration::ThemeName);
std::string_view rawValue(Configuration::Appearance);
std::string_view rawValue(Configuration::Phosphor);
std::string_view rawValue(Configuration::Key);

template<class T> std::optional<T> fromRawValue(std::string_view text);

namespace configuration {
// The key and value texts the parser reads from one line (without its line end); nothing for a
// line that assigns nothing.
std::optional<std::pair<std::string_view, std::string_view>> assignmentIn(std::string_view line);
} // namespace configuration
template<> std::optional<Configuration::ThemeName> fromRawValue(std::string_view);
template<> std::optional<Configuration::Appearance> fromRawValue(std::string_view);
template<> std::optional<Configuration::Phosphor> fromRawValue(std::string_view);
template<> std::optional<Configuration::Key> fromRawValue(std::string_view);

} // namespace korvel
