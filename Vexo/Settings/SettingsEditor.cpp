/*
 * Answers what a settings row asks about its key from a snapshot: the file's text and the warnings
 * from reading it. isSet scans the text, resetAction builds on it to offer a reset just while one
 * would change something, and note and unusedLines walk the warnings and quote the file through
 * lineText.
 */
#include "Vexo/Settings/SettingsEditor.h"

#include "Vexo/Configuration/Assignment.h"
#include "Vexo/Configuration/ConfigurationEditing.h"

#include "Resources/Localized.h"

namespace korvel {

std::string settingText(bool value)
{
    return value ? "true" : "false";
}

bool SettingsEditor::isSet(Configuration::Key key) const
{
    if (!text) return false;
    auto name = rawValue(key);
    std::string_view rest = *text;
    while (true) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        if (auto assignment = Assignment::parse(line); assignment && !assignment->isCommented && assignment->key == name)
            return true;
        // The last line has no newline and was tested above, so the scan ends here. Going on would
        // remove npos + 1 characters, which wraps to 0, and the loop would not end.
        if (end == std::string_view::npos) return false;
        rest.remove_prefix(end + 1);
    }
}

std::function<void()> SettingsEditor::resetAction(Configuration::Key key) const
{
    if (!isSet(key)) return {};
    // The action gets its own copy of the function, so it still works after this short-lived
    // editor is gone.
    auto reset = this->reset;
    return [reset, key] {
        if (reset) reset(key);
    };
}

std::string SettingsEditor::lineText(int64_t number) const
{
    return text ? configurationLineText(number, *text) : std::string();
}

std::optional<SettingsNote> SettingsEditor::note(Configuration::Key key, std::string_view fallback) const
{
    auto name = rawValue(key);
    for (auto it = warnings.rbegin(); it != warnings.rend(); ++it) {
        auto bad = std::get_if<Configuration::BadValue>(&*it);
        if (!bad || bad->key != name) continue;
        ui::AttributedString noteText(localizedFormat("settings.note.badValue.start ", static_cast<long long>(bad->line)));
        noteText.append(" ");
        noteText.append(lineText(bad->line), ui::TextAttributes().withMonospaced());
        noteText.append(" ");
        noteText.append(localizedFormat("settings.note.badValue.end ", std::string(fallback)));
        return SettingsNote{SettingsNote::Kind::warning, std::move(noteText)};
    }
    return std::nullopt;
}

std::vector<SettingsEditor::Line> SettingsEditor::unusedLines() const
{
    std::vector<Line> lines;
    for (const auto& warning : warnings) {
        int64_t number = 0;
        if (auto malformed = std::get_if<Configuration::MalformedLine>(&warning)) number = malformed->line;
        else if (auto unknown = std::get_if<Configuration::UnknownKey>(&warning)) number = unknown->line;
        else continue;
        lines.push_back({number, lineText(number)});
    }
    return lines;
}

} // namespace korvel
