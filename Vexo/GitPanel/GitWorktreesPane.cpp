#include "Vexo/GitPanel/GitWorktreesPane.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitChangeRow.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Resources/Localized.h"

namespace korvel {

ui::View GitWorktreeRow::view(const Theme& theme) const
{
    bool minimalNamed = !isClassicNamed(theme);
    ui::View path = verbatimLine(shownPath, isCurrent && minimalNamed ? TextRole::paneCodeEmphasized : TextRole::paneCode,
                                 isCurrent || theme.isCRT ? theme.terminalText : theme.terminalOutput, theme)
                        .frame(ui::FlexFrame().minHeight(16));
    ui::View shownBranch = verbatimLine(branch, TextRole::paneCode, theme.isCRT ? theme.textMuted : theme.promptBranch, theme)
                               .frame(ui::FlexFrame().minHeight(16));
    // The marker sits on the path's baseline; stacks do not pass a text's baseline up, so the
    // marker shares the path's line and the branch is indented under the path.
    ui::View content = ui::VStack(ui::HorizontalAlignment::leading(), 0,
        {ui::HStack(ui::VerticalAlignment::firstTextBaseline(), 8, {currentMarker(theme, isCurrent), path, ui::Spacer(0)}),
         ui::HStack(ui::VerticalAlignment::center(), 0, {shownBranch, ui::Spacer(0)}).padding(ui::Edge::leading, 6 + 8)});
    double padding = isClassicNamed(theme) ? 16 : 8;
    GitRowBehaviour behaviour;
    if (menuItems) behaviour.menu = korvel::menuItems(menuItems());
    if (isCurrent) behaviour.accessibilityValue = localized("gitPanel.worktrees.current");
    return gitHoverRow(content, theme, GitRowFrame{padding, padding, 6, std::nullopt, true}, std::move(behaviour));
}

ui::View GitWorktreesPane::view() const
{
    auto shown = content;
    return themed([shown](const Theme& theme) {
        std::vector<ui::View> rows;
        for (const auto& worktree : shown.worktrees) {
            GitWorktreeRow row;
            row.shownPath = shown.shownPath ? shown.shownPath(worktree.path) : worktree.path;
            row.branch = worktree.branch;
            // Plain text equality: a trailing "/" or a link to the same folder is another path.
            row.isCurrent = worktree.path == shown.currentPath;
            auto menu = shown.menuItems;
            row.menuItems = [menu, worktree] { return menu ? menu(worktree) : std::vector<PathMenuItem>{}; };
            rows.push_back(row.view(theme).id(worktree.path));
        }
        return paneScrollView(ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(rows)));
    });
}

} // namespace korvel
