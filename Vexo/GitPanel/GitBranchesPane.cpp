/*
 * Lays out the branches pane as one flat list: a header for the local and the remote group, each
 * followed, when open, by its branch rows or by a placeholder. The pane copies its content into a
 * builder that receives the theme, and GitBranchRow turns each name into a view there. No collapse
 * state changes here: a press on a header goes to onToggle, and the collapsedGroups of the content
 * decide what is drawn.
 */
#include "Vexo/GitPanel/GitBranchesPane.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitGroupLabel.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Resources/Localized.h"

namespace korvel {

ui::View GitBranchRow::view(const Theme& theme) const
{
    bool classic = isClassicNamed(theme);
    // The classic theme is tested first, so a current branch keeps the ordinary text role and
    // colour there. A CRT theme emphasizes its role but leaves it in terminalText like the other
    // rows.
    TextRole role = classic ? TextRole::fileName : isCurrent ? TextRole::paneCodeEmphasized : TextRole::paneCode;
    const ThemeColor& color = classic || theme.isCRT ? theme.terminalText : isCurrent ? theme.promptBranch : theme.terminalOutput;
    ui::View content = ui::HStack(ui::VerticalAlignment::center(), 8, {currentMarker(theme, isCurrent), verbatimLine(name, role, color, theme), ui::Spacer(0)});
    GitRowBehaviour behaviour;
    behaviour.menu = {ui::MenuItem(localized("gitPanel.copy"), onCopy ? onCopy : [] {})};
    if (isCurrent) behaviour.accessibilityValue = localized("gitPanel.branches.current");
    return gitHoverRow(content, theme, GitRowFrame{classic ? 14.0 : 6.0, classic ? 16.0 : 8.0, 0, classic ? 20.0 : 22.0, false}, std::move(behaviour));
}

ui::View GitBranchesPane::view() const
{
    auto shown = content;
    return themed([shown](const Theme& theme) {
        std::vector<ui::View> rows;
        // Appends to rows, so the order of the calls below is the order on screen. The references
        // it captures are used only during this build; the button and menu callbacks run later and
        // therefore capture copies.
        auto group = [&](GitGroup which, std::string_view title, const std::vector<std::string>& names) {
            bool expanded = !shown.collapsedGroups.contains(which);
            auto onToggle = shown.onToggle;
            rows.push_back(GitGroupLabel{localized(title), static_cast<long long>(names.size()), expanded, [onToggle, which] {
                                             if (onToggle) onToggle(which);
                                         }}
                               .view(theme)
                               .id(std::string(title)));
            if (!expanded) return;
            // A collapsed group has already returned, so the placeholder appears only under an
            // open group without branches.
            if (names.empty()) {
                rows.push_back(noneText(theme).frame(ui::FlexFrame().minHeight(20)).padding(ui::Edge::leading, 28));
                return;
            }
            // A remote branch is never the current one, even when its short name matches.
            bool local = which == GitGroup::local;
            for (const auto& name : names) {
                auto onCopy = shown.onCopy;
                GitBranchRow row{name, local && shown.branches.current == name, [onCopy, name] {
                                     if (onCopy) onCopy(name);
                                 }};
                // The group's key is part of the id because both groups may hold the same name:
                // "main" becomes "gitPanel.branches.local/main" in one and
                // "gitPanel.branches.remote/main" in the other.
                rows.push_back(row.view(theme).id(std::string(title) + "/" + name));
            }
        };
        group(GitGroup::local, "gitPanel.branches.local", shown.branches.local);
        group(GitGroup::remote, "gitPanel.branches.remote", shown.branches.remote);
        return paneScrollView(ui::VStack(ui::HorizontalAlignment::leading(), 0, std::move(rows)));
    });
}

} // namespace korvel
