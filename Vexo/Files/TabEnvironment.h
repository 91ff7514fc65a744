#pragma once

#include "Vexo/Files/Dotenv.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// What the application knows of a shell tab's environment variables and where each comes from.
struct TabEnvironment {
    enum class Source { permanent, profile, shell, temporary };
    // The order of display.
    static constexpr std::array<Source, 4> allSources{Source::temporary, Source::profile, Source::permanent,
        Source::shell};

    struct Profile {
        std::string name;
        EnvironmentVariables variables;
        bool operator==(const Profile&) const = default;
    };
    struct SkippedLine {
        std::string file; // "env" for the permanent file, else the profile's name
        int line = 0;
        bool operator==(const SkippedLine&) const = default;
    };
    struct Entry {
        std::string value;
        bool isSet = false; // set in this shell after it started
        bool operator==(const Entry&) const = default;
    };
    struct Variable {
        std::string name;
        std::string value;
        Source source = Source::shell;
        bool operator==(const Variable&) const = default;
    };
    struct Group {
        Source source = Source::shell;
        std::vector<Variable> variables;
        bool operator==(const Group&) const = default;
    };

    bool isLive = false;
    std::optional<Profile> profile;
    std::vector<SkippedLine> skippedLines;
    EnvironmentVariables permanent;
    std::map<std::string, Entry> entries;

    // The starting entries: every variable of the shell's spawn environment but "_", none set.
    static std::map<std::string, Entry> startingEntries(const EnvironmentVariables& spawnEnvironment);

    // Applies one environment report ("!", "u" NAME, "s" NAME=VALUE, "t" NAME=VALUE records).
    void applyReport(std::string_view report);
    Source source(std::string_view name, std::string_view value, bool isSet) const;
    EnvironmentVariables temporaryVariables() const;
    std::vector<Group> groups(std::string_view filter) const;

    bool operator==(const TabEnvironment&) const = default;
};

std::string_view sourceName(TabEnvironment::Source source);

} // namespace korvel
