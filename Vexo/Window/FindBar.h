#pragma once

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Controls/SearchField.h"

#include "Platform/UI/State.h"
#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>

namespace korvel {

class Navigation;
class Workspace;

// The bar floating over a window's content while searching: the query, the match count, the
// previous and next buttons and done. It knows nothing of what is searched.
struct FindBar {
    ui::Binding<std::string> text;
    std::optional<int> matchCount;
    std::optional<int> selectedMatch;
    int focusRequest = 0;
    std::function<void()> onNext{};
    std::function<void()> onPrevious{};
    std::function<void()> onClose{};
    bool nextGoesDown = false;
    // The field's keyboard state as the window keeps it (see `SearchField`).
    std::optional<SearchField::KeptFocus> keptFocus{};

    // The count text; none while there is no result or the query is empty.
    std::optional<std::string> countText() const;
    ui::View view(const Theme& theme) const;
};

// The find bar wired to the window's search state: shown while searching is on.
struct WindowFindBar {
    Navigation& navigation;
    Workspace& workspace;
    ui::Binding<std::string> text;
    std::optional<SearchField::KeptFocus> keptFocus{};

    // The control's values; none while searching is off.
    std::optional<FindBar> findBar() const;
    ui::View view(const Theme& theme) const;
};

} // namespace korvel
