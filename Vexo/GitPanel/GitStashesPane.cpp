/*
 * Lists the stashes as rows in a scroll view, or shows a single muted text when there are none.
 */
#include "Vexo/GitPanel/GitStashesPane.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitRowStyle.h"
#include "Vexo/GitPanel/GitStashRow.h"

namespace korvel {

ui::View GitStashesPane::view() const
{
    // Copied so that the closure does not depend on this pane's lifetime.
    auto shown = content;
    return themed([shown](const Theme& theme) {
        std::vector<ui::View> rows;
        if (shown.stashes.empty()) rows.push_back(noneText(theme).padding(ui::horizontalEdges, 16));
        for (const auto& stash : shown.stashes) {
            auto onCopy = shown.onCopy;
            // The callback keeps its own stash, independent of the loop variable.
            rows.push_back(GitStashRow{stash, [onCopy, stash] {
                               if (onCopy) onCopy(stash);
                           }}
                               .view()
                               .id(stash.ref));
        }
        return paneScrollView(ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(rows)));
    });
}

} // namespace korvel
