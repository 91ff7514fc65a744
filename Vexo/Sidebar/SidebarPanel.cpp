/*
 * Puts a header, the chosen pane and a footer of pane buttons into one column. The panel keeps no
 * selection of its own: a footer button reports the wanted pane through onSelect, and the change
 * shows once the owner supplies a panel with the new `pane`. That value decides the title, the
 * subtitle, the content and the highlighted button together.
 */
#include "Vexo/Sidebar/SidebarPanel.h"

#include "Vexo/Sidebar/PaneMessage.h"
#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include <cmath>

namespace korvel {

namespace {

// `help` is a key for localized, not the text itself. The title is not stored here but comes from
// titleKey.
struct PaneLook {
    SidebarPane pane;
    const char* symbol;
    const char* help;
};
// The footer's order, whichever pane is shown.
constexpr PaneLook footerPanes[] = {
    {SidebarPane::inspector, "info.circle", "sidebar.inspector.help"},
    {SidebarPane::files, "folder", "sidebar.files.help"},
    {SidebarPane::environment, "curlybraces", "sidebar.environment.help"},
};

// The CRT look ignores the colour passed in and draws its dashed rule.
ui::View rule(const Theme& theme, const ThemeColor& colour)
{
    if (theme.isCRT) return DashedRule();
    return ui::ColorView(uiColor(colour)).frame(std::nullopt, 1);
}

} // namespace

// The key names the pane in the header and to accessibility, and is also part of the content's
// identity in `body`, so two panes must not share one.
const char* SidebarPanel::titleKey(SidebarPane pane)
{
    switch (pane) {
    case SidebarPane::environment: return "sidebar.environment";
    case SidebarPane::files: return "sidebar.files";
    case SidebarPane::inspector: return "sidebar.inspector";
    }
    return "";
}

// The environment has no subtitle in the same two cases where `body` shows a message instead of
// the pane. The inspector gives its path only when an item was found.
std::optional<std::string> SidebarPanel::subtitle() const
{
    switch (pane) {
    case SidebarPane::environment:
        if (!hasShell || isRemote) return std::nullopt;
        if (environment.environment.profile) return localizedFormat("environment.profile %@", environment.environment.profile->name);
        return localized("environment.noProfile");
    case SidebarPane::files: return filesPath;
    case SidebarPane::inspector:
        if (inspection && inspection->item()) return shownPath;
        return std::nullopt;
    }
    return std::nullopt;
}

ui::View SidebarPanel::body(const Theme& theme) const
{
    bool classic = theme.name == Theme::Name::classic;
    // The classic inspector alone sits on the window's colour; this flag keeps the title's colour
    // and the panel's background in step.
    bool windowBackground = classic && pane == SidebarPane::inspector;
    auto title = textRole(ui::Text(localized(titleKey(pane))), TextRole::paneTitle, theme);
    if (theme.isCRT) title = title.textCase(ui::TextCase::uppercase).tracking(1.4);
    std::vector<ui::View> headerItems{title.foreground(uiColor(windowBackground ? readableOnWindow(theme.terminalText, theme) : theme.terminalText)).frame(ui::FlexFrame().minHeight(20))};
    // Cutting in the middle keeps both the start and the last component of a long path visible.
    if (auto text = subtitle())
        headerItems.push_back(textRole(ui::Text(*text), TextRole::paneCode, theme)
                                  .foreground(uiColor(theme.textMuted))
                                  .truncationMode(ui::TruncationMode::middle)
                                  .lineLimit(1)
                                  .frame(ui::FlexFrame().minHeight(15)));
    auto header = ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(headerItems))
                      .frame(ui::FlexFrame().maxWidth(INFINITY).alignment(ui::Alignment::leading()))
                      .padding(ui::EdgeInsets{14, 16, 12, 16});

    ui::View content;
    switch (pane) {
    case SidebarPane::files: content = FilesPane{files}.body(theme); break;
    // Uses `view` rather than `body` because the inspector needs the clock from the environment as
    // well as the theme.
    case SidebarPane::inspector: content = InspectorPane{inspection, shownPath, isAtPrompt, actions}.view(); break;
    case SidebarPane::environment:
        // The missing shell is tested first, so its message wins when the tab is also remote.
        if (!hasShell) content = PaneMessage{localized("sidebar.environment"), localized("sidebar.noShell")}.body(theme);
        else if (isRemote) content = PaneMessage{localized("sidebar.environment"), localized("sidebar.remoteTab")}.body(theme);
        else content = EnvironmentPane{environment}.view().frame(ui::FlexFrame().maxHeight(INFINITY));
        break;
    }
    // Each pane keeps its own view state (the filter text) apart from the others'.
    content = content.id(std::string("sidebar.pane.") + titleKey(pane));

    std::vector<ui::View> buttons;
    // The buttons capture this copy and their own pane, not `this`, so a later click does not
    // depend on the panel value.
    auto select = onSelect;
    for (const auto& look : footerPanes) {
        bool selected = look.pane == pane;
        auto chosen = look.pane;
        buttons.push_back(ui::Button(ui::Image::symbol(look.symbol), [select, chosen] { if (select) select(chosen); })
                              .buttonStyle(SidebarPaneButtonStyle(theme, selected))
                              .accessibilityLabel(localized(titleKey(look.pane)))
                              .accessibilityAddTraits(selected ? unsigned(ui::Trait::selected) : 0u)
                              .help(localized(look.help)));
    }
    // Takes up the remaining width and so holds the buttons at the leading edge.
    buttons.push_back(ui::Spacer(0));
    auto footer = ui::HStack(ui::VerticalAlignment::center(), classic ? 4 : 2, std::move(buttons))
                      .padding(ui::horizontalEdges, 12)
                      .frame(std::nullopt, 36)
                      .background(uiColor(theme.windowBackground));

    // The content's unlimited frame absorbs the spare height, which keeps the footer at the bottom
    // even under a short pane.
    return ui::VStack(ui::HorizontalAlignment::center(), 0,
                      {header, rule(theme, theme.sectionRule), content.frame(ui::FlexFrame().maxWidth(INFINITY).maxHeight(INFINITY)),
                       rule(theme, theme.border), footer})
        .background(uiColor(windowBackground ? theme.windowBackground : theme.terminalBackground));
}

ui::View SidebarPanel::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
