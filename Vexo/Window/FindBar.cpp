#include "Vexo/Window/FindBar.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Controls/SearchField.h"
#include "Vexo/Workspace/Workspace.h"

#include "Resources/Localized.h"

#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Platform/UI/ViewHost.h"
#include "Platform/Runtime/WeakTask.h"

#include <asio/awaitable.hpp>

namespace korvel {

std::optional<std::string> FindBar::countText() const
{
    if (!matchCount || text.get().empty()) return std::nullopt;
    if (*matchCount == 0) return localized("findBar.noMatches");
    if (!selectedMatch) return localizedFormat("findBar.count ", *matchCount);
    return localizedFormat("findBar.matches ", *selectedMatch, *matchCount);
}

ui::View FindBar::view(const Theme& theme) const
{
    FindBar bar = *this;
    auto run = [](const std::function<void()>& f) {
        return [f] {
            if (f) f();
        };
    };
    bool enabled = matchCount && *matchCount > 0;
    // The up arrow always comes first; which of the two runs "next" depends on the content.
    bool upIsNext = !nextGoesDown;
    auto arrow = [&](bool isUp) {
        bool isNext = isUp == upIsNext;
        auto label = theme.isCRT ? ui::View(ui::Text(isUp ? "↑" : "↓")) : ui::View(ui::Image::symbol(isUp ? "chevron.up" : "chevron.down"));
        auto key = isNext ? "findBar.next" : "findBar.previous";
        return ui::Button(label, run(isNext ? onNext : onPrevious)).disabled(!enabled).accessibilityLabel(localized(key)).help(localized(key));
    };
    auto done = ui::Button(localized("findBar.done"), run(onClose));

    SearchField search;
    search.text = text;
    search.placeholder = localized("findBar.placeholder");
    search.font = fieldFont(TextRole::searchField, theme);
    search.focusRequest = focusRequest;
    search.keptFocus = keptFocus;
    search.onSubmit = [bar](bool shift) {
        const auto& f = shift ? bar.onPrevious : bar.onNext;
        if (f) f();
    };
    search.onCancel = run(onClose);
    if (theme.isCRT) {
        search.textColor = uiColor(theme.tabText);
        search.isPlain = true;
    }
    auto field = search.view();

    std::vector<ui::View> row;
    auto count = countText();
    auto countView = [&]() -> ui::View {
        if (!count) return ui::View();
        return textRole(ui::Text(*count), TextRole::searchField, theme).foreground(uiColor(readableColour(theme.terminalTextMuted, theme.surfaceRaised, theme.textMuted))).monospacedDigit().lineLimit(1);
    };
    ui::View panel;
    if (theme.isCRT) {
        auto block = field.frame(190, std::nullopt)
                         .padding(ui::EdgeInsets{2, 6, 2, 6})
                         .background(uiColor(theme.listHover))
                         .overlay(ui::Rectangle().strokeBorder(uiColor(theme.tabText)));
        auto style = BracketedButtonStyle(theme);
        panel = PanelFrame(ui::HStack(ui::VerticalAlignment::center(), 12,
                                      {block, countView(), arrow(true).buttonStyle(style), arrow(false).buttonStyle(style), done.buttonStyle(style)})
                               .padding(ui::EdgeInsets{6, 10, 6, 10})
                               .background(uiColor(theme.surfaceRaised)),
                           theme);
    } else {
        auto content = ui::HStack(ui::VerticalAlignment::center(), 8, {field.frame(220, std::nullopt), countView(), arrow(true), arrow(false), done})
                           .foreground(uiColor(theme.controlText))
                           .padding(ui::EdgeInsets{8, 12, 8, 12});
        if (theme.name == Theme::Name::classic) {
            panel = content.background(ui::ZStack({ui::Rectangle().fill(uiColor(theme.surfaceRaised)), Bevel(theme, false, 0),
                                                    ui::Rectangle().strokeBorder(uiColor(theme.border))}));
        } else {
            auto shape = ui::RoundedRectangle(10);
            panel = content.background(ui::ZStack({shape.fill(uiColor(theme.surfaceRaised)), shape.stroke(uiColor(theme.borderStrong))})
                                           .shadow(uiColor(theme.bevelShadow).withOpacity(0.5), 12));
        }
    }
    // The bar keeps its natural width over a narrow column rather than losing its count and buttons.
    return panel.fixedSize(true, false).environment<ui::ColorSchemeKey>(theme.appearance == Theme::Appearance::light ? ui::ColorScheme::light : ui::ColorScheme::dark);
}

std::optional<FindBar> WindowFindBar::findBar() const
{
    if (!navigation.isSearchShown()) return std::nullopt;
    FindBar bar;
    bar.text = text;
    if (workspace.searchResult) {
        bar.matchCount = workspace.searchResult->matchCount;
        bar.selectedMatch = workspace.searchResult->selectedMatch;
    }
    bar.focusRequest = navigation.searchFocusRequests();
    bar.keptFocus = keptFocus;
    auto weak = workspace.weak_from_this();
    // Each press starts one step; the steps are neither kept nor cancelled.
    bar.onNext = [weak] {
        if (auto w = weak.lock()) spawnTask(mainExecutor(), ifAlive(weak, &Workspace::findNext), "Find next");
    };
    bar.onPrevious = [weak] {
        if (auto w = weak.lock()) spawnTask(mainExecutor(), ifAlive(weak, &Workspace::findPrevious), "Find previous");
    };
    bar.onClose = [weak] {
        if (auto w = weak.lock()) w->closeSearch();
    };
    auto tab = navigation.selected();
    bar.nextGoesDown = tab && tab->isFile();
    return bar;
}

ui::View WindowFindBar::view(const Theme& theme) const
{
    auto bar = findBar();
    return bar ? bar->view(theme) : ui::View();
}

} // namespace korvel
