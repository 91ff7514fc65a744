/*
 * Assembles the whole Git panel from top to bottom: a header with title and subtitle, a rule, the
 * main area, a second rule and a bar of pane buttons. The state in contents picks the main area
 * first, and the selected pane matters there for a repository or a remote tab. Header and bar are
 * built in every state, so panes can be switched even while no repository is shown. A press on a
 * button is only reported through onSelect; the pane drawn is the one this value was given.
 */
#include "Vexo/GitPanel/GitPanelContent.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/Icons.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Resources/Localized.h"

#include <memory>

namespace korvel {

namespace {

// Maps a pane to its icon. A new pane needs a case here, in titleKey and helpKey, in the switch
// that fills the area, and a place in the list of buttons; otherwise it falls back to the status
// icon and texts.
GitPaneSymbol symbol(GitPane pane)
{
    switch (pane) {
    case GitPane::status: return GitPaneSymbol::status;
    case GitPane::commits: return GitPaneSymbol::commits;
    case GitPane::branches: return GitPaneSymbol::branches;
    case GitPane::worktrees: return GitPaneSymbol::worktrees;
    case GitPane::stashes: return GitPaneSymbol::stashes;
    }
    return GitPaneSymbol::status;
}

ui::View rule(const Theme& theme, const ThemeColor& color)
{
    // A CRT theme draws its dashed rule and ignores the colour passed in. Elsewhere equal minimum
    // and maximum heights hold the line at 1 while it takes the full width.
    if (theme.isCRT) return DashedRule();
    return ui::ColorView(uiColor(color)).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1));
}

// Expects texts that are already localized. It sets no height of its own; the caller's frame
// around the area gives it the room to sit in.
ui::View message(std::string title, std::string text, const Theme& theme)
{
    ui::View shownTitle = textRole(ui::Text(std::move(title)), theme.isCRT ? TextRole::sectionLabel : TextRole::paneMessageTitle, theme)
                              .foreground(uiColor(theme.terminalText));
    if (theme.isCRT) shownTitle = shownTitle.textCase(ui::TextCase::uppercase).tracking(1.4);
    return ui::VStack(ui::HorizontalAlignment::center(), 6,
                      {shownTitle, textRole(ui::Text(std::move(text)), TextRole::paneNote, theme).foreground(uiColor(theme.textMuted))})
        .multilineTextAlignment(ui::TextAlignment::center)
        .padding(ui::horizontalEdges, 24);
}

} // namespace

// The key serves the header, the message of a remote tab and the accessibility label of the pane's
// button, so all three carry the same name.
std::string_view GitPanelContent::titleKey(GitPane pane)
{
    switch (pane) {
    case GitPane::status: return "gitPanel.status";
    case GitPane::commits: return "gitPanel.commits";
    case GitPane::branches: return "gitPanel.branches";
    case GitPane::worktrees: return "gitPanel.worktrees";
    case GitPane::stashes: return "gitPanel.stashes";
    }
    return "gitPanel.status";
}

std::string_view GitPanelContent::helpKey(GitPane pane)
{
    switch (pane) {
    case GitPane::status: return "gitPanel.status.help";
    case GitPane::commits: return "gitPanel.commits.help";
    case GitPane::branches: return "gitPanel.branches.help";
    case GitPane::worktrees: return "gitPanel.worktrees.help";
    case GitPane::stashes: return "gitPanel.stashes.help";
    }
    return "gitPanel.status.help";
}

ui::View GitPanelContent::view() const
{
    // The theme builder and the button callbacks outlive this call, so they share one copy of the
    // value instead of pointing to this object.
    auto shown = std::make_shared<const GitPanelContent>(*this);
    return themed([shown](const Theme& theme) {
        bool classic = isClassicNamed(theme);
        ui::View title = textRole(ui::Text(localized(titleKey(shown->pane))), TextRole::paneTitle, theme)
                             .foreground(uiColor(theme.terminalText))
                             .frame(ui::FlexFrame().minHeight(20));
        if (theme.isCRT) title = title.textCase(ui::TextCase::uppercase).tracking(1.4);
        std::vector<ui::View> header{title};
        // Without a subtitle the line is left out rather than kept blank. The header is then at
        // least 14 + 20 + 12 = 46 high, and 61 with the subtitle's 15.
        if (shown->subtitle) {
            header.push_back(verbatimLine(*shown->subtitle, TextRole::paneCode, theme.textMuted, theme).frame(ui::FlexFrame().minHeight(15)));
        }
        ui::View top = ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(header))
                           .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                           .padding(ui::EdgeInsets{14, 16, 12, 16});

        ui::View area;
        switch (shown->contents) {
        case GitPanel::Contents::notRepository:
            // The classic theme has its own title here but shares the explanation with the others.
            area = message(localized(classic ? "gitPanel.notRepository.classic" : "gitPanel.notRepository"),
                           localized("gitPanel.notRepository.message"), theme);
            break;
        // A clear view fills the area while reading, so no message is shown before the answer is
        // known and the bar keeps its place.
        case GitPanel::Contents::reading: area = ui::ColorView(ui::Color::clear()); break;
        // The title follows the selected pane, so switching panes changes the message too.
        case GitPanel::Contents::remoteTab: area = message(localized(titleKey(shown->pane)), localized("gitPanel.remoteTab"), theme); break;
        case GitPanel::Contents::repository:
            // Only the selected pane's view is built; the content of the other four is not drawn.
            switch (shown->pane) {
            case GitPane::status: area = GitStatusPane{shown->status}.view(); break;
            case GitPane::commits: area = GitCommitsPane{shown->commits}.view(); break;
            case GitPane::branches: area = GitBranchesPane{shown->branches}.view(); break;
            case GitPane::worktrees: area = GitWorktreesPane{shown->worktrees}.view(); break;
            case GitPane::stashes: area = GitStashesPane{shown->stashes}.view(); break;
            }
            break;
        }

        std::vector<ui::View> buttons;
        // This list sets the order of the buttons in the bar.
        for (GitPane pane : {GitPane::status, GitPane::commits, GitPane::branches, GitPane::worktrees, GitPane::stashes}) {
            bool selected = pane == shown->pane;
            // Each callback captures its own pane by value, as the loop variable is gone when a
            // press comes. The selected button reports presses as well.
            ui::View button = ui::Button(GitPaneIcon(symbol(pane)), [shown, pane] {
                                  if (shown->onSelect) shown->onSelect(pane);
                              })
                                  .buttonStyle(GitPaneButtonStyle(theme, selected))
                                  .accessibilityLabel(localized(titleKey(pane)))
                                  .help(localized(helpKey(pane)));
            // The button style shows the selection to the eye; this trait tells it to assistive
            // tools.
            if (selected) button = button.accessibilityAddTraits(ui::Trait::selected);
            buttons.push_back(button);
        }
        // Takes up the remaining width, which keeps the buttons together at the leading end.
        buttons.push_back(ui::Spacer(0));
        ui::View bar = ui::HStack(ui::VerticalAlignment::center(), classic ? 6 : 4, std::move(buttons))
                           .padding(ui::horizontalEdges, 10)
                           .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(40).maxHeight(40))
                           .background(uiColor(theme.windowBackground));

        // The area may grow without limit in both directions while the bar is held at 40, so spare
        // height goes to the area and the bar stays at the bottom.
        return ui::VStack(ui::HorizontalAlignment::center(), 0,
                          {top, rule(theme, theme.sectionRule),
                           area.frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity)),
                           rule(theme, theme.border), bar})
            .background(uiColor(classic ? theme.terminalBackground : theme.windowBackground));
    });
}

} // namespace korvel
