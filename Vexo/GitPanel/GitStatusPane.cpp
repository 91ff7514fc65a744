/*
 * Flattens the repository's status into small line records, then builds a line's view when the
 * lazy stack asks for its index. lines() decides which lines exist and in what order, lineView()
 * draws one and wires its callbacks, and both find a list through changes(). The content and the
 * records are shared and const, so the stored indices stay valid for as long as the row builder
 * lives. A toggle is only reported through onToggle; the collapsed set is not changed here.
 */
#include "Vexo/GitPanel/GitStatusPane.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitChangeRow.h"
#include "Vexo/GitPanel/GitGroupLabel.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Platform/UI/LazyStack.h"
#include "Resources/Localized.h"

namespace korvel {

namespace {

// One line of the pane; the changes are referred to by list and index, not copied.
struct Line {
    enum class Kind { branchGroup, branchKey, upstreamKey, changesGroup, none, subgroup, change };
    Kind kind;
    // Meaningful for subgroup and change lines only; the other kinds leave the default.
    GitChangeRow::Kind list = GitChangeRow::Kind::staged;
    // Position within `list`, used by change lines only.
    size_t index = 0;
};

// The result refers into `repository`, which has to outlive it.
const std::vector<GitChange>& changes(const GitRepository& repository, GitChangeRow::Kind list)
{
    switch (list) {
    case GitChangeRow::Kind::staged: return repository.staged;
    case GitChangeRow::Kind::unstaged: return repository.unstaged;
    case GitChangeRow::Kind::untracked: return repository.untracked;
    }
    return repository.staged;
}

// Group labels are listed even when collapsed, so they can be opened again. With nothing
// collapsed, one staged and two untracked changes give nine lines: the branch label and its two
// keys, the changes label, a subgroup with one change, and a subgroup with two.
std::vector<Line> lines(const GitStatusPane::Content& content)
{
    const auto& repository = content.repository;
    std::vector<Line> out;
    out.push_back({Line::Kind::branchGroup});
    if (!content.collapsedGroups.contains(GitGroup::branch)) {
        out.push_back({Line::Kind::branchKey});
        out.push_back({Line::Kind::upstreamKey});
    }
    out.push_back({Line::Kind::changesGroup});
    // The changes group comes last, so a collapsed one ends the list.
    if (content.collapsedGroups.contains(GitGroup::changes)) return out;
    if (repository.staged.empty() && repository.unstaged.empty() && repository.untracked.empty()) {
        out.push_back({Line::Kind::none});
        return out;
    }
    // Room for at most three subgroup labels plus the changes, so the loop below does not
    // reallocate.
    out.reserve(out.size() + 3 + repository.staged.size() + repository.unstaged.size() + repository.untracked.size());
    for (auto list : {GitChangeRow::Kind::staged, GitChangeRow::Kind::unstaged, GitChangeRow::Kind::untracked}) {
        const auto& listed = changes(repository, list);
        // An empty list gets no subgroup label.
        if (listed.empty()) continue;
        out.push_back({Line::Kind::subgroup, list});
        for (size_t i = 0; i < listed.size(); ++i) out.push_back({Line::Kind::change, list, i});
    }
    return out;
}

std::string_view subgroupKey(GitChangeRow::Kind list)
{
    switch (list) {
    case GitChangeRow::Kind::staged: return "gitPanel.status.staged";
    case GitChangeRow::Kind::unstaged: return "gitPanel.status.unstaged";
    case GitChangeRow::Kind::untracked: return "gitPanel.status.untracked";
    }
    return "gitPanel.status.staged";
}

// A key and its value: the branch (emphasised) or the upstream; "gitPanel.none" without a value.
ui::View keyRow(std::string_view key, const std::optional<std::string>& value, bool emphasised, const Theme& theme)
{
    std::vector<ui::View> parts{textRole(ui::Text(localized(key)), TextRole::paneCode, theme)
                                    .foreground(uiColor(theme.textMuted))
                                    .frame(gitColumnWidth(theme, 64), std::nullopt, ui::Alignment::leading())};
    if (value) {
        // Under crt the branch and the upstream share one colour; the branch is set apart by the
        // background added below instead.
        const ThemeColor& color = theme.isCRT ? theme.terminalText : emphasised ? theme.promptBranch : theme.terminalOutput;
        ui::View shown = verbatimLine(*value, emphasised ? TextRole::paneCodeEmphasized : TextRole::paneCode, color, theme);
        if (theme.isCRT && emphasised) shown = shown.padding(ui::horizontalEdges, 4).background(uiColor(theme.listHover));
        parts.push_back(shown);
    } else {
        parts.push_back(textRole(ui::Text(localized("gitPanel.none")), TextRole::paneCode, theme).foreground(uiColor(theme.textMuted)));
    }
    parts.push_back(ui::Spacer(0));
    return ui::HStack(ui::VerticalAlignment::center(), 8, std::move(parts))
        .frame(ui::FlexFrame().minHeight(20))
        .padding(ui::Edge::leading, 28)
        .padding(ui::Edge::trailing, 16);
}

// `content` is the object `shared` points to: it is read while building, while the callbacks
// capture `shared` to keep it alive until they are called.
ui::View lineView(const Line& line, const GitStatusPane::Content& content, const std::shared_ptr<const GitStatusPane::Content>& shared,
                  const Theme& theme)
{
    const auto& repository = content.repository;
    auto toggle = [shared](GitGroup group) {
        return [shared, group] {
            if (shared->onToggle) shared->onToggle(group);
        };
    };
    switch (line.kind) {
    case Line::Kind::branchGroup:
        return GitGroupLabel{localized("gitPanel.status.branch"), std::nullopt, !content.collapsedGroups.contains(GitGroup::branch),
                             toggle(GitGroup::branch)}
            .view(theme)
            .id("branch");
    case Line::Kind::branchKey:
        return keyRow("gitPanel.status.branchKey", repository.branch, true, theme).id("branchKey");
    case Line::Kind::upstreamKey:
        return keyRow("gitPanel.status.upstreamKey", repository.upstream, false, theme).id("upstreamKey");
    case Line::Kind::changesGroup: {
        // Counted from the repository and not from the lines, so the total also shows while the
        // group is collapsed.
        auto count = static_cast<long long>(repository.staged.size() + repository.unstaged.size() + repository.untracked.size());
        return GitGroupLabel{localized("gitPanel.status.changes"), count, !content.collapsedGroups.contains(GitGroup::changes),
                             toggle(GitGroup::changes)}
            .view(theme)
            .id("changes");
    }
    case Line::Kind::none:
        return noneText(theme).frame(ui::FlexFrame().minHeight(20)).padding(ui::Edge::leading, 28).id("none");
    case Line::Kind::subgroup:
        return textRole(ui::Text(localized(subgroupKey(line.list))), isClassicNamed(theme) ? TextRole::paneMessage : TextRole::paneNote, theme)
            .foreground(uiColor(theme.textMuted))
            .padding(ui::EdgeInsets{6, 28, 2, 0})
            .accessibilityAddTraits(ui::Trait::header)
            .id(std::string(subgroupKey(line.list)));
    case Line::Kind::change: {
        const GitChange& change = changes(repository, line.list)[line.index];
        GitChangeRow row;
        row.change = change;
        row.kind = line.list;
        // The callbacks hold their own copy of the change, and look up onOpen and menuItems when
        // called. An unset onOpen does nothing; an unset menuItems gives an empty menu.
        row.onOpen = [shared, change] {
            if (shared->onOpen) shared->onOpen(change);
        };
        row.menuItems = [shared, change] { return shared->menuItems ? shared->menuItems(change) : std::vector<PathMenuItem>{}; };
        // A file with both staged and unstaged changes appears twice under one path, so the list
        // is mixed in to tell the two rows apart. The mark is part of the id too, so a changed
        // mark gives the row a new identity.
        auto id = ui::hashCombine(ui::hashCombine(static_cast<std::uint64_t>(line.list), ui::hashValue(change.path)), ui::hashValue(change.mark));
        return row.view(theme).id(id);
    }
    }
    return ui::View();
}

} // namespace

ui::View GitStatusPane::view() const
{
    // A null content becomes a default one, so the code below can dereference it unchecked.
    auto shared = content ? content : std::make_shared<const Content>();
    return themed([shared](const Theme& theme) {
        auto listed = std::make_shared<const std::vector<Line>>(lines(*shared));
        // The row builder runs later, by index, so it captures the theme by value and shares the
        // very list whose size is given here.
        auto stack = ui::LazyVStack(ui::HorizontalAlignment::leading(), 0, listed->size(),
                                    [shared, listed, theme](size_t index) { return lineView((*listed)[index], *shared, shared, theme); });
        return paneScrollView(stack);
    });
}

} // namespace korvel
