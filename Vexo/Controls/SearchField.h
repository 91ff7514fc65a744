#pragma once

#include "Vexo/Configuration/TextRole.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

// A one-line search field of the find bar and the history search. It keeps its text and `text` in
// step (every edit writes the whole text), takes the keyboard focus when it appears and whenever
// `focusRequest` changes (with `keptFocus`, only for a request not served yet), and turns keys into
// the handlers: Return into `onSubmit(shift held)`,
// Ctrl-Return into `onCommandSubmit`, Escape into `onCancel`, Up and Down into `onMoveUp` and
// `onMoveDown`. A key whose handler is absent is left to the field.
// The font a toolkit field shows a text role in.
ui::Font fieldFont(TextRole role, const Theme& theme);

struct SearchField {
    ui::Binding<std::string> text;
    std::string placeholder;
    ui::Font font;
    int focusRequest = 0;
    // The keyboard state kept by the caller, for a field built anew while it stays on screen (a
    // change of look): whether the field has the keyboard and the last request served. The new
    // field has the keyboard when the old one had it, and takes it for a new request only, never
    // for appearing again, which would take it from the terminal.
    struct KeptFocus {
        ui::Binding<bool> isFocused;
        ui::Binding<int> servedRequest;
    };
    std::optional<KeptFocus> keptFocus{};
    std::function<void(bool shift)> onSubmit;
    std::function<void()> onCancel;
    std::optional<ui::Color> textColor;
    // Bare text for themed panels (no bezel, magnifier or clear button), with the look's glow.
    bool isPlain = false;
    std::function<void()> onCommandSubmit, onMoveUp, onMoveDown;

    // Reads the theme from the environment.
    ui::View view() const;
};

} // namespace korvel
