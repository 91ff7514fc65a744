/*
 * Puts a strip with a reason and a reconnect button under the terminal of a tab that the workspace
 * lists as disconnected. The strip itself only draws; the wrapper reads the workspace's state when
 * it is called, so it has to be called again for a change to show.
 */
#include "Vexo/Dialogs/ReconnectBar.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Runtime/WeakTask.h"

#include "Resources/Localized.h"

namespace korvel {

ui::View ReconnectBar::view() const
{
    ReconnectBar bar = *this;
    return themed([bar](const Theme& theme) {
        ui::View reason = ui::View(ui::Text(bar.reason))
                              .lineLimit(1)
                              .truncationMode(ui::TruncationMode::middle)
                              .foreground(uiColor(theme.tabTextMuted));
        ui::View button = ui::Button(localized(bar.isReconnecting ? "remoteTab.reconnecting" : "remoteTab.reconnect"), bar.onReconnect)
                              .buttonStyle(DialogButtonStyle(theme, false, !bar.isReconnecting))
                              .disabled(bar.isReconnecting);
        // A line one unit high, laid over the top edge so that it separates the bar from the
        // terminal without adding to the bar's height.
        ui::View rule = ui::ColorView(uiColor(theme.borderStrong)).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1));
        return textRole(ui::HStack(ui::VerticalAlignment::center(), 8, {reason, ui::Spacer(0), button}), TextRole::tab, theme)
            .padding(ui::horizontalEdges, 12)
            .padding(ui::verticalEdges, 8)
            .background(uiColor(theme.surfaceRaised))
            .overlay(rule, ui::Alignment::top());
    });
}

ui::View withReconnectBar(ui::View terminal, std::shared_ptr<Workspace> workspace, const UUID& tabID)
{
    auto entry = workspace->disconnectedTabs.find(tabID);
    if (entry == workspace->disconnectedTabs.end()) return terminal;
    // The button's closure holds the workspace weakly, so a view that outlives the workspace does
    // not keep it alive; a click then does nothing.
    std::weak_ptr<Workspace> weak = workspace;
    // The reason is copied out of the map entry and the tab ID is captured by value, so neither
    // depends on the map or the caller's reference later.
    ReconnectBar bar{entry->second, workspace->reconnectingTabs.contains(tabID), [weak, tabID] {
                         if (auto self = weak.lock()) spawnTask(mainExecutor(), ifAlive(weak, &Workspace::reconnectRemoteTab, tabID), "Reconnect remote tab");
                     }};
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {terminal, bar.view()});
}

} // namespace korvel
