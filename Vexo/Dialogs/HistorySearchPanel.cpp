/*
 * Shows the history search over the terminal and feeds its input back to the workspace.
 * WindowHistorySearch copies the current search into a snapshot, wires callbacks that reach the
 * workspace through a weak pointer, and places the panel above a clear layer that closes it on a
 * tap. The panel draws from the snapshot: search field with count, then notice, message or list,
 * and hints. Edits change the workspace's own search, never the snapshot, so a change shows once
 * WindowHistorySearch runs again with the new value.
 */
#include "Vexo/Dialogs/HistorySearchPanel.h"

#include "Platform/Text/Text.h"

#include "Vexo/Dialogs/DialogTexts.h"
#include "Vexo/Dialogs/HistorySearchHints.h"
#include "Vexo/Dialogs/HistorySearchRow.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/SearchField.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/UI/LazyStack.h"
#include "Platform/UI/ViewHost.h"
#include "Platform/Runtime/WeakTask.h"

#include "Resources/Localized.h"

#include <asio/awaitable.hpp>

#include <algorithm>

namespace korvel {

namespace {

constexpr int visibleRows = 9;
constexpr double maximumWidth = 620;

// The sunken well of the classic looks around the search row and the list. Its border is drawn
// over the rows but leaves their clicks to them: a stroked shape hits over its whole rectangle.
ui::View well(ui::View content, const Theme& theme)
{
    if (!isClassicNamed(theme)) return content;
    return content.background(uiColor(theme.terminalBackground))
        .overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading())
        .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border), ui::StrokeStyle{1}).allowsHitTesting(false));
}

ui::View rule(const Theme& theme)
{
    return ui::ColorView(uiColor(theme.sectionRule)).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(1).maxHeight(1));
}

ui::View listSeparator(const Theme& theme)
{
    if (theme.isCRT) return DashedRule();
    if (isClassicNamed(theme)) return nothing();
    return rule(theme);
}


} // namespace

std::optional<std::string> HistorySearchPanel::countText(const HistorySearch& search)
{
    // No count at all gives no text; a known count gives either shown and total or the total
    // alone, and what is left is the state of still reading.
    auto count = search.count();
    if (!count) return std::nullopt;
    if (auto* matches = std::get_if<HistorySearch::CountMatches>(&*count))
        return localizedFormat("historySearch.count.matches ", text::integerText(matches->shown), text::integerText(matches->total));
    if (auto* total = std::get_if<HistorySearch::CountTotal>(&*count)) return text::integerText(total->total);
    return localized("historySearch.count.reading");
}

// Joins what a screen reader should hear: the notice, the selected command with its extra lines
// and age, then the count. The panel speaks it when this text changes, so a rebuild that yields
// the same words stays silent.
std::string HistorySearchPanel::announcement(const HistorySearch& search, std::chrono::system_clock::time_point now)
{
    std::vector<std::string> parts;
    if (search.noticePath()) parts.push_back(localized("historySearch.notice"));
    if (auto match = search.selectedMatch()) {
        parts.emplace_back(match->command->firstLine());
        if (int extra = match->command->extraLineCount(); extra > 0)
            parts.push_back(localizedFormat("historySearch.extraLines ", (long long)extra));
        if (auto age = match->command->ranText(now)) parts.push_back(*age);
    }
    if (auto count = countText(search)) parts.push_back(*count);
    std::string text;
    // The separator goes in only once text holds something: "a" and "b" give "a, b".
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

ui::View HistorySearchPanel::view() const
{
    // The closure outlives the local panel in WindowHistorySearch, so it holds a copy.
    HistorySearchPanel panel = *this;
    return ui::Dynamic([panel](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        const auto now = context.environment<NowKey>();
        const bool minimal = !isClassicNamed(theme);
        const HistorySearch& search = *panel.search;
        // The starting height of 28 is used until a row reports its real one.
        auto rowHeight = context.state(28.0);

        // The search row.
        SearchField field;
        field.text = panel.query;
        field.placeholder = dialogLookText("historySearch.placeholder", theme);
        field.font = fieldFont(TextRole::historyQuery, theme);
        // Plain submit confirms without running and ignores the field's own flag; command submit
        // asks to run.
        field.onSubmit = [confirm = panel.onConfirm](bool) { confirm(false); };
        field.onCommandSubmit = [confirm = panel.onConfirm] { confirm(true); };
        field.onCancel = panel.onClose;
        field.onMoveUp = panel.onMoveUp;
        field.onMoveDown = panel.onMoveDown;
        field.isPlain = true;
        if (theme.isCRT) field.textColor = uiColor(theme.tabText);
        // What lies under the field and the rows: the panel (minimal) or the terminal's well (classic).
        const ThemeColor under = minimal ? theme.surfaceRaised : theme.terminalBackground;
        std::vector<ui::View> searchItems;
        if (!theme.isCRT)
            searchItems.push_back(ui::View(ui::Image::symbol("magnifyingglass")).foreground(uiColor(mutedText(under, theme))).accessibilityHidden());
        // The field takes the row's width the icon and the count leave, as a platform search
        // field does; a text field alone keeps to its text's width when the row measures it.
        searchItems.push_back(field.view().frame(ui::FlexFrame().maxWidth(ui::infinity)));
        if (auto count = countText(search)) {
            searchItems.push_back(textRole(ui::Text(*count), TextRole::searchField, theme)
                                      .foreground(uiColor(mutedText(under, theme)))
                                      .monospacedDigit()
                                      .lineLimit(1));
        }
        // The query reads as the rows do, on the panel (minimal) or the terminal's well (classic):
        // the field takes the text colour of what lies under it, not the window's.
        const auto fieldLook = fieldColors(theme, under);
        // The text colour goes on the row and the full set into the environment, for the controls
        // inside to read.
        std::vector<ui::View> stack{well(ui::HStack(ui::VerticalAlignment::center(), 10, searchItems)
                                             .foreground(fieldLook.text)
                                             .padding(ui::horizontalEdges, minimal ? 14 : 8)
                                             .frame(ui::FlexFrame().minHeight(minimal ? 44 : 30)),
                                         theme)
                                        .environment<ui::FieldColorsKey>(fieldLook)};

        // With an empty query and no browsing the panel is just the search row, without list or
        // hints.
        if (!search.query.empty() || search.isBrowsing) {
            if (auto path = search.noticePath()) {
                std::vector<ui::View> notice;
                if (minimal) notice.push_back(rule(theme));
                notice.push_back(ui::HStack(ui::VerticalAlignment::center(), 8,
                                            {ui::View(ui::Image::symbol("exclamationmark.triangle"))
                                                 .foreground(uiColor(theme.statusWarning))
                                                 .accessibilityHidden(),
                                             textRole(ui::Text(localized("historySearch.notice")), TextRole::searchField, theme)
                                                 .foreground(uiColor(theme.terminalText)),
                                             ui::Spacer(8),
                                             textRole(ui::Text(*path), TextRole::paneCode, theme)
                                                 .foreground(uiColor(theme.textMuted))
                                                 .lineLimit(1)
                                                 .truncationMode(ui::TruncationMode::middle)})
                                     .padding(ui::verticalEdges, 8)
                                     .padding(ui::horizontalEdges, minimal ? 14 : 2));
                stack.push_back(ui::VStack(ui::HorizontalAlignment::center(), 0, notice).accessibilityElement(ui::AccessibilityChildren::combine));
            }

            ui::View content;
            // A message takes precedence over matches; with neither, content stays an empty view
            // while the hints still appear.
            if (auto message = search.message()) {
                content = HistorySearchMessage{*message}.view();
            } else if (!search.matches.empty()) {
                // The lazy rows are built later, so they share ownership of the snapshot; count
                // and matches come from the same one, which keeps i within range.
                auto shared = panel.search;
                auto onSelect = panel.onSelect;
                auto onConfirm = panel.onConfirm;
                const int count = static_cast<int>(search.matches.size());
                content = ui::ScrollViewReader([shared, onSelect, onConfirm, rowHeight, count](ui::ScrollProxy proxy) {
                    auto rows = ui::LazyVStack(ui::HorizontalAlignment::center(), 0, size_t(count), [shared, onSelect, onConfirm, rowHeight](size_t i) {
                        const int index = static_cast<int>(i);
                        // Clicks carry the row's index into the snapshot; a row confirms with
                        // false, so it does not ask to run the command.
                        HistorySearchRow row{shared->matches[i], index == shared->selectedIndex, [onSelect, index] { onSelect(index); },
                                             [onConfirm] { onConfirm(false); }};
                        return row.view()
                            .onFrameChange([rowHeight](ui::Rect frame) {
                                // A zero height would collapse the list to nothing, so the last
                                // real measure is kept.
                                if (frame.height > 0) rowHeight.set(frame.height);
                            })
                            .id(std::uint64_t(i));
                    });
                    // The list is as tall as its rows up to nine: at 28 points, 3 matches give 84
                    // and 20 give 252. When the selection moves, the list scrolls to that row.
                    return ui::ScrollView(rows, ui::ScrollView::vertical, true)
                        .frame(std::nullopt, *rowHeight * std::min(count, visibleRows))
                        .onChange<int>(shared->selectedIndex, [proxy](const int&, const int& selected) {
                            // Must match the id given to the rows, the index as a 64-bit number.
                            proxy.scrollTo(std::uint64_t(selected));
                        });
                });
            }
            // The separator is overlaid after the padding, so it lies on the area's top edge
            // rather than on the first row's.
            ui::View area = content.frame(ui::FlexFrame().maxWidth(ui::infinity))
                                .padding(minimal ? 6 : 0)
                                .overlay(listSeparator(theme), ui::Alignment::top());
            stack.push_back(well(area, theme).padding(ui::Edge::top, minimal ? 0 : 6));
            stack.push_back(HistorySearchHints{!search.matches.empty(), panel.target, search.hasTextOnLine}.view());
        }

        // The change callback runs after this build, so it keeps the host's address instead of the
        // context.
        auto* host = &context.host();
        return PanelFrame(ui::VStack(ui::HorizontalAlignment::center(), 0, stack)
                              .padding(minimal ? 0 : 6)
                              .frame(ui::FlexFrame().maxWidth(maximumWidth))
                              .background(uiColor(minimal ? theme.surfaceRaised : theme.windowBackground)),
                          theme)
            .environment<ui::ColorSchemeKey>(theme.appearance == Theme::Appearance::light ? ui::ColorScheme::light : ui::ColorScheme::dark)
            .accessibilityElement(ui::AccessibilityChildren::contain)
            .accessibilityLabel(localized("historySearch.accessibilityLabel"))
            .accessibilityAddTraits(ui::Trait::modal)
            .onChange<std::string>(announcement(search, now), [host](const std::string&, const std::string& spoken) { host->announce(spoken); });
    });
}

ui::View WindowHistorySearch(std::shared_ptr<Workspace> workspace, ui::Rect terminalFrame)
{
    // No open search means an empty layer, with no tap catcher over the window.
    if (!workspace->historySearch) return ui::View();
    const Theme& theme = workspace->theme;
    // The view holds these callbacks, so a strong pointer in them would keep the workspace alive.
    std::weak_ptr<Workspace> weak = workspace;
    auto close = [weak] {
        if (auto self = weak.lock()) self->closeHistorySearch();
    };
    // Moves the search out and back, so that the whole history is never copied for one step.
    auto edit = [weak](const std::function<void(HistorySearch&)>& change) {
        auto self = weak.lock();
        if (!self || !self->historySearch) return;
        // From here until set() the workspace holds a moved-from search, so change must work only
        // on the value it is given.
        auto value = std::move(*self->historySearch);
        change(value);
        self->set(self->historySearch, std::optional(std::move(value)));
    };
    HistorySearchPanel panel;
    // Reading returns the query as of this build; typing goes through setHistoryQuery and not
    // through edit.
    const std::string shownQuery = workspace->historySearch->query;
    panel.query = ui::Binding<std::string>([shownQuery] { return shownQuery; },
                                           [weak](std::string text) {
                                               if (auto self = weak.lock()) self->setHistoryQuery(std::move(text));
                                           });
    // A copy is needed because edit moves the workspace's search out; the const snapshot stays
    // whole meanwhile.
    panel.search = std::make_shared<const HistorySearch>(*workspace->historySearch);
    panel.target = workspace->historySearchTarget();
    panel.onMoveUp = [edit] { edit([](HistorySearch& s) { s.moveUp(); }); };
    panel.onMoveDown = [edit] { edit([](HistorySearch& s) { s.moveDown(); }); };
    panel.onSelect = [edit](int index) {
        edit([index](HistorySearch& s) {
            // The index comes from a row drawn from an older snapshot: if 3 matches remain, a
            // click on index 7 is ignored.
            if (index >= 0 && index < static_cast<int>(s.matches.size())) s.selectedIndex = index;
        });
    };
    panel.onConfirm = [weak](bool run) {
        auto self = weak.lock();
        if (!self) return;
        // The choice runs as a task on the main executor and is given the weak pointer, not self.
        spawnTask(mainExecutor(), ifAlive(weak, &Workspace::chooseHistoryCommand, run), "History choice");
    };
    panel.onClose = close;

    // The content shape makes the whole clear area take taps; it lies first in the stack, so the
    // panel above gets its own clicks.
    ui::View catcher = ui::ColorView(ui::Color::clear()).contentShape(ui::Rectangle()).onTapGesture(close);
    // The order of modifiers matters: the panel is centred in the terminal's width first, then
    // shifted by its origin. With x = 200 and width 1000, a 620 wide panel starts at 200 + 190 =
    // 390; with width 500 the insets leave it 468.
    ui::View floating = panel.view()
                            .padding(ui::horizontalEdges, 16)
                            .frame(terminalFrame.width, std::nullopt, ui::Alignment::top())
                            .padding(ui::Edge::leading, terminalFrame.x)
                            .padding(ui::Edge::top, terminalFrame.y + (isClassicNamed(theme) ? 22 : 32));
    return ui::ZStack({catcher, floating}, ui::Alignment::topLeading());
}

} // namespace korvel
