#pragma once

#include "Vexo/Configuration/Configuration.h"

#include "Platform/UI/AttributedText.h"
#include "Platform/UI/State.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// A note under a setting: a problem with its value.
struct SettingsNote {
    enum class Kind { error, warning };
    Kind kind = Kind::warning;
    ui::AttributedString text;
    bool operator==(const SettingsNote&) const = default;
};

// "true" or "false", as the configuration file spells them.
std::string settingText(bool value);

// What every settings row asks about its key, and the two changes of the file. A plain value
// rebuilt from the workspace on every draw; it never changes itself.
struct SettingsEditor {
    // A line of the file that is no setting: its number (from 1) and its trimmed text.
    struct Line {
        int64_t number = 0;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    Configuration configuration;
    std::optional<std::string> text;
    std::vector<Configuration::Warning> warnings;
    // Stores a value for a key; the label names the setting when the write fails. Returns at once.
    std::function<void(Configuration::Key, std::string value, std::string label)> write;
    // Comments the key's live lines out. Returns at once.
    std::function<void(Configuration::Key)> reset;

    // The file has a live (uncommented) assignment of the key.
    bool isSet(Configuration::Key key) const;
    // A reset of the key while it is set; empty otherwise.
    std::function<void()> resetAction(Configuration::Key key) const;
    // The warning about the last rejected value of the key, naming `fallback` as the value used.
    std::optional<SettingsNote> note(Configuration::Key key, std::string_view fallback) const;
    // Unknown keys and lines without "=", in line order.
    std::vector<Line> unusedLines() const;

    // A control's value: reads `value`; a new value is written as `text(new)` under the key.
    template<class T>
    ui::Binding<T> binding(Configuration::Key key, T value, std::function<std::string(const T&)> text, std::string label) const
    {
        auto write = this->write;
        return ui::Binding<T>([value] { return value; },
                              [write, key, text, label](T next) {
                                  if (write) write(key, text(next), label);
                              });
    }

    std::string lineText(int64_t number) const;
};

} // namespace korvel
