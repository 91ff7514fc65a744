#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/TabEnvironment.h"
#include "Vexo/Files/VariableEdit.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// The tab's environment variables grouped by where each value comes from, with a filter, and
// requests to add, change and unset variables and to save the temporary ones as a profile. The
// pane never touches the shell: its owner types the commands at the prompt. The edit in progress
// lives in the tab; only the filter text is the pane's own.
struct EnvironmentPane {
    struct Content {
        TabEnvironment environment;
        std::optional<VariableEdit> edit;
        bool isAtPrompt = false;
        std::function<void(std::optional<VariableEdit>)> onEdit;
        std::function<void(const std::string& name, const std::string& value)> onSet;
        std::function<void(const std::string& name)> onUnset;
        std::function<void()> onSave;
        std::function<void()> onDone;

        // A tab without an environment: not live, nothing listed, actions that do nothing.
        static Content empty();
        bool canEdit() const { return environment.isLive && isAtPrompt; }
    };

    Content content;

    ui::View body(const Theme& theme, const std::string& query, ui::Binding<std::string> queryBinding) const;
    // Reads the theme from the environment; keeps the filter text while it is shown.
    ui::View view() const;
};

struct VariableGroupLabel {
    TabEnvironment::Source source = TabEnvironment::Source::shell;
    std::optional<std::string> profile;
    std::string title() const;
    ui::View body(const Theme& theme) const;
};

struct VariableRow {
    TabEnvironment::Variable variable;
    bool canEdit = false;
    std::function<void()> onEdit;
    std::function<void()> onUnset;
    ui::View body(const Theme& theme, bool isHovered) const;
    ui::View view() const;
    // The name column's width in the classic-named looks.
    static double nameWidth(const Theme& theme);
};

struct VariableEditor {
    std::optional<TabEnvironment::Variable> variable;
    std::function<void(const std::string& name, const std::string& value)> onSet;
    std::function<void()> onCancel;
    std::function<void()> onDone;

    // Return in either field: done when an existing value did not change, set for a new value or
    // a valid new name, nothing otherwise (the editor stays open).
    void submit(const std::string& name, const std::string& value) const;
    ui::View view() const;
};

} // namespace korvel
