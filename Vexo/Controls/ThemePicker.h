#pragma once

#include "Platform/UI/Views.h"

#include <functional>
#include <string>
#include <vector>

namespace korvel {

// The control that chooses one of the five looks: a list of rows (title and detail) beside a
// preview of the selected look. It holds no state: it marks the row of `selection` and reports a
// clicked row's look through `onSelect` (also for the row already selected). The rows are one
// stop of Tab, whose arrow keys choose the previous or next look. Titles and details are drawn as
// plain text.
struct ThemePicker {
    enum class Look { classic, crt, minimal, minimalZero, win95 };
    struct Entry {
        Look shows;
        std::string title;
        std::string detail;
    };
    std::vector<Entry> entries;
    Look selection = Look::classic;
    std::string label;
    std::function<void(Look)> onSelect;

    // The configuration's theme value of a look ("classic", "crt", "minimal", "minimal-zero", "win95").
    static std::string configurationValue(Look look);

    // Reads the theme in use from the environment.
    ui::View view() const;
};

// The preview of one look, as the picker draws it (240 high in the picker).
ui::View ThemePreview(ThemePicker::Look shows);

} // namespace korvel
