/*
 * Draws a title over a muted message, with `view` fetching the theme and `body` doing the layout.
 */
#include "Vexo/Sidebar/PaneMessage.h"

#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Controls/ThemeStyle.h"

#include <cmath>

namespace korvel {

ui::View PaneMessage::body(const Theme& theme) const
{
    ui::View titleView = theme.isCRT
        ? textRole(ui::Text(title), TextRole::sectionLabel, theme).textCase(ui::TextCase::uppercase).tracking(1.4)
        : textRole(ui::Text(title), TextRole::paneMessageTitle, theme);
    auto messageView = textRole(ui::Text(message), TextRole::paneMessage, theme).foreground(uiColor(theme.textMuted));
    // The text alignment centres wrapped lines against each other; the unlimited frame then
    // centres the whole block.
    return ui::VStack(ui::HorizontalAlignment::center(), 7, {titleView.foreground(uiColor(isOnWindowBackground ? readableOnWindow(theme.terminalText, theme) : theme.terminalText)), messageView})
        .multilineTextAlignment(ui::TextAlignment::center)
        .padding(24)
        .frame(ui::FlexFrame().maxWidth(INFINITY).maxHeight(INFINITY));
}

ui::View PaneMessage::view() const
{
    // Copied because the closure may outlive this value.
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
