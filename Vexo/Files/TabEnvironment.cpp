#include "Vexo/Files/TabEnvironment.h"

#include "Vexo/Files/LocalizedOrder.h"

#include "Platform/Text/Text.h"

#include <algorithm>

namespace korvel {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

bool containsFolded(const std::string& foldedHaystack, const std::string& foldedNeedle) {
    return foldedHaystack.find(foldedNeedle) != std::string::npos;
}

std::string folded(std::string_view text) { return text::nfc(text::lowercased(text)); }

} // namespace

std::map<std::string, TabEnvironment::Entry> TabEnvironment::startingEntries(
    const EnvironmentVariables& spawnEnvironment) {
    std::map<std::string, Entry> entries;
    for (const auto& [name, value] : spawnEnvironment) {
        if (name != "_") {
            entries.emplace(name, Entry{value, false});
        }
    }
    return entries;
}

void TabEnvironment::applyReport(std::string_view report) {
    size_t start = 0;
    while (start <= report.size()) {
        auto end = report.find(',', start);
        if (end == std::string_view::npos) end = report.size();
        const auto record = report.substr(start, end - start);
        start = end + 1;
        if (record.empty()) continue;
        const char command = record[0];
        const auto rest = record.substr(1);
        if (command == '!') {
            entries.clear();
        } else if (command == 'u') {
            if (auto it = entries.find(std::string(rest)); it != entries.end()) entries.erase(it);
        } else if (command == 's' || command == 't') {
            const auto equals = rest.find('=');
            if (equals == std::string_view::npos) continue;
            std::string name(rest.substr(0, equals));
            if (name == "_") continue;
            const auto raw = rest.substr(equals + 1);
            auto value = percentDecoded(raw).value_or(std::string(raw));
            const bool isSet = command == 't' && name != "OLDPWD" && name != "PWD" && name != "SHLVL";
            entries[std::move(name)] = Entry{std::move(value), isSet};
        }
    }
}

TabEnvironment::Source TabEnvironment::source(std::string_view name, std::string_view value, bool isSet) const {
    if (profile) {
        if (auto it = profile->variables.find(std::string(name)); it != profile->variables.end() && it->second == value) {
            return Source::profile;
        }
    }
    if (isSet) return Source::temporary;
    if (auto it = permanent.find(std::string(name)); it != permanent.end() && it->second == value) {
        return Source::permanent;
    }
    return Source::shell;
}

EnvironmentVariables TabEnvironment::temporaryVariables() const {
    EnvironmentVariables result;
    for (const auto& [name, entry] : entries) {
        if (source(name, entry.value, entry.isSet) == Source::temporary) {
            result.emplace(name, entry.value);
        }
    }
    return result;
}

std::vector<TabEnvironment::Group> TabEnvironment::groups(std::string_view filter) const {
    const std::string needle = filter.empty() ? std::string() : folded(filter);
    std::map<Source, std::vector<Variable>> bySource;
    for (const auto& [name, entry] : entries) {
        if (!needle.empty() && !containsFolded(folded(name), needle) && !containsFolded(folded(entry.value), needle)) {
            continue;
        }
        const auto variableSource = source(name, entry.value, entry.isSet);
        bySource[variableSource].push_back(Variable{name, entry.value, variableSource});
    }
    std::vector<Group> result;
    for (auto groupSource : allSources) {
        auto it = bySource.find(groupSource);
        if (it == bySource.end() || it->second.empty()) continue;
        std::stable_sort(it->second.begin(), it->second.end(),
            [](const Variable& a, const Variable& b) { return canonicalScalarLess(a.name, b.name); });
        result.push_back(Group{groupSource, std::move(it->second)});
    }
    return result;
}

std::string_view sourceName(TabEnvironment::Source source) {
    switch (source) {
    case TabEnvironment::Source::permanent: return "permanent";
    case TabEnvironment::Source::profile: return "profile";
    case TabEnvironment::Source::shell: return "shell";
    case TabEnvironment::Source::temporary: return "temporary";
    }
    return "";
}

} // namespace korvel
