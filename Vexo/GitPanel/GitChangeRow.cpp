/*
 * Builds the row of one changed file: the path, a spacer that pushes the mark to the far end, and
 * the mark itself. The mark's letter comes from the change while its colour comes from the row's
 * kind, so the same letter can appear in different colours. The theme then decides whether the
 * mark is a badge, a filled block, bracketed text or a plain letter.
 */
#include "Vexo/GitPanel/GitChangeRow.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

const ThemeColor& kindColor(GitChangeRow::Kind kind, const Theme& theme)
{
    // Without a default label a compiler can warn when a new kind is not handled; the return after
    // the switch covers values outside the enumeration.
    switch (kind) {
    case GitChangeRow::Kind::staged: return theme.gitStaged;
    case GitChangeRow::Kind::unstaged: return theme.gitModified;
    case GitChangeRow::Kind::untracked: return theme.gitUntracked;
    }
    return theme.gitModified;
}

ui::View markView(const std::string& mark, GitChangeRow::Kind kind, const Theme& theme)
{
    auto color = uiColor(kindColor(kind, theme));
    // The classic badge is at least 14 by 14 and grows with a wider mark. This test comes before
    // the CRT ones, so it wins if both apply.
    if (isClassicNamed(theme)) {
        auto shape = ui::RoundedRectangle(2);
        return textRole(ui::Text(mark), TextRole::paneNote, theme)
            .foreground(uiColor(theme.onGitBadge))
            .frame(ui::FlexFrame().minWidth(14).minHeight(14))
            .background(shape.fill(color))
            .overlay(shape.stroke(uiColor(theme.onGitBadge), ui::StrokeStyle(1)));
    }
    // On a CRT theme a staged mark is a filled block, while the other kinds get brackets, so "M"
    // is drawn as "[M]".
    if (theme.isCRT && kind == GitChangeRow::Kind::staged) {
        return textRole(ui::Text(mark), TextRole::paneCodeEmphasized, theme)
            .foreground(uiColor(theme.onTint))
            .padding(ui::horizontalEdges, 4)
            .background(color);
    }
    if (theme.isCRT) return textRole(ui::Text("[" + mark + "]"), TextRole::paneCodeEmphasized, theme).foreground(color);
    return textRole(ui::Text(mark), TextRole::paneCodeEmphasized, theme).foreground(color);
}

} // namespace

std::string_view GitChangeRow::markLabelKey(std::string_view mark)
{
    if (mark == "A") return "gitPanel.mark.added";
    if (mark == "D") return "gitPanel.mark.deleted";
    if (mark == "R") return "gitPanel.mark.renamed";
    if (mark == "C") return "gitPanel.mark.copied";
    if (mark == "U") return "gitPanel.mark.conflicted";
    if (mark == "?") return "gitPanel.mark.untracked";
    // "M" and marks not listed above are read out as modified.
    return "gitPanel.mark.modified";
}

bool GitChangeRow::canOpen(const GitChange& change)
{
    // With mark "M", "docs/a.txt" can be opened; "docs/" is refused for its trailing slash,
    // whatever its mark.
    return change.mark != "D" && !change.path.ends_with('/');
}

ui::View GitChangeRow::view(const Theme& theme) const
{
    bool classic = isClassicNamed(theme);
    ui::View content = ui::HStack(ui::VerticalAlignment::center(), 8,
        {verbatimLine(change.path, classic ? TextRole::fileName : TextRole::paneCode, classic || theme.isCRT ? theme.terminalText : theme.terminalOutput, theme),
         ui::Spacer(0),
         markView(change.mark, kind, theme).fixedSize().accessibilityLabel(localized(markLabelKey(change.mark)))});
    GitRowFrame frame{classic ? 28.0 : 20.0, classic ? 16.0 : 8.0, 0, classic ? 20.0 : 22.0, false};
    GitRowBehaviour behaviour;
    behaviour.onDoubleClick = onOpen ? onOpen : [] {};
    // The menu's items are asked for while the row is built, not when it is clicked. The korvel::
    // qualifier is needed because the member of the same name hides the free function.
    if (menuItems) behaviour.menu = korvel::menuItems(menuItems());
    if (canOpen(change)) behaviour.accessibilityTraits = ui::Trait::button;
    return gitHoverRow(content, theme, frame, std::move(behaviour));
}

} // namespace korvel
