/*
 * Builds the view of a file tab from the tab's contents and the shared workspace. The strip is
 * present in every state; below it sits clear space before the first read, a message for an
 * unreadable file, or the text with the find bar over it. A task on the whole stack follows the
 * file through the workspace, so it also runs while there is nothing to show. The text view itself
 * comes from the workspace by tab id, and each build feeds it the current text and matches.
 */
#include "Vexo/Sidebar/WindowFileTab.h"

#include "Vexo/Sidebar/FileText.h"
#include "Vexo/Sidebar/PaneMessage.h"
#include "Vexo/Sidebar/SidebarText.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/PaneControls.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Workspace/Workspace.h"

#include "Resources/Localized.h"

#include "Platform/UI/TextViewer.h"
#include "Platform/UI/ViewHost.h"

#include <asio/awaitable.hpp>

#include <cmath>

namespace korvel {

namespace {

bool isMinimal(const Theme& theme) { return theme.name == Theme::Name::minimal; }

const char* reasonKey(FileContents::Reason reason)
{
    // There is no default case, so a compiler can warn when a new reason has no key; the return
    // below serves values outside the enumeration.
    switch (reason) {
    case FileContents::Reason::gone: return "fileTab.cantShow.gone";
    case FileContents::Reason::noPermission: return "fileTab.cantShow.noPermission";
    case FileContents::Reason::notText: return "fileTab.cantShow.notText";
    case FileContents::Reason::tooLarge: return "fileTab.cantShow.tooLarge";
    }
    return "";
}

} // namespace

std::string FileStrip::details() const
{
    if (!contents) return {};
    if (const auto* text = contents->text())
        return localizedFormat("fileTab.lines %lld", static_cast<long long>(text->lineStarts.size())) + " \u00B7 " + fileSizeText(text->size);
    const auto* unreadable = contents->unreadableValue();
    // Tests whether a size is known, not its value, so an unreadable file of known size 0 still
    // shows its size.
    return unreadable && unreadable->size ? fileSizeText(*unreadable->size) : std::string();
}

// Contents not read yet count as actionable, as does every reason other than gone. A gone file
// whose size is known also keeps its buttons.
bool FileStrip::canAct() const
{
    const auto* unreadable = contents ? contents->unreadableValue() : nullptr;
    return !(unreadable && unreadable->reason == FileContents::Reason::gone && !unreadable->size);
}

ui::View FileStrip::body(const Theme& theme) const
{
    bool minimal = isMinimal(theme);
    // Calling an empty std::function throws, so the wrapper turns a missing callback into a button
    // that does nothing.
    auto run = [](std::function<void()> f) { return [f] { if (f) f(); }; };
    bool enabled = canAct();
    auto buttons = ui::HStack(ui::VerticalAlignment::center(), minimal ? 14 : 6,
                              {ui::Button(localized("fileTab.openInDefaultApp"), run(onOpen)).disabled(!enabled),
                               ui::Button(localized("fileTab.reveal"), run(onReveal)).disabled(!enabled)})
                       .buttonStyle(theme.isCRT ? BracketedButtonStyle(theme) : PaneActionButtonStyle(theme, true));
    // The path takes the free width and is shortened in the middle, which keeps both its start and
    // the file name readable and leaves room for the details and buttons.
    auto row = textRole(ui::HStack(ui::VerticalAlignment::center(), minimal ? 14 : 6,
                                   {ui::Text(path)
                                        .truncationMode(ui::TruncationMode::middle)
                                        .frame(ui::FlexFrame().maxWidth(INFINITY).alignment(ui::Alignment::leading())),
                                    ui::Text(details()).padding(ui::Edge::trailing, minimal ? 0 : 6), buttons}),
                        TextRole::paneCode, theme)
                   .foreground(uiColor(theme.textMuted))
                   .lineLimit(1)
                   .padding(ui::Edge::leading, theme.isCRT ? 10 : minimal ? 20 : 12)
                   .padding(ui::Edge::trailing, theme.isCRT ? 10 : minimal ? 20 : 8)
                   .frame(ui::FlexFrame().minHeight(33));
    ui::View rule = theme.isCRT ? DashedRule() : ui::ColorView(uiColor(theme.sectionRule)).frame(std::nullopt, 1);
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {row, rule});
}

ui::View FileTextHost::body(const Theme& theme) const
{
    // Named empty values let the conditionals below yield references, so a large file's text is
    // not copied just to pass it on.
    static const std::string none;
    static const std::vector<int64_t> noLines;
    // The text goes in before the matches, since match starts are offsets into it: in
    // "first\nsecond with a needle\n" the match for "needle" starts at 20.
    view->update(text ? text->text : none, text ? text->lineStarts : noLines, theme);
    if (search) {
        std::optional<int64_t> selected;
        // The sign is checked before the cast to an unsigned type. With three matches, index 3 or
        // -1 selects nothing, while the matches themselves are still shown.
        if (search->selectedIndex && *search->selectedIndex >= 0 && size_t(*search->selectedIndex) < search->matchStarts.size())
            selected = search->matchStarts[size_t(*search->selectedIndex)];
        view->showMatches(search->matchStarts, search->matchLength, selected);
    } else {
        // The text view outlives this build, so ending a search has to clear the earlier matches
        // explicitly.
        view->showMatches({}, 0, std::nullopt);
    }
    return ui::TextViewer(view->textView());
}

ui::View WindowFileTab::body(const Theme& theme) const
{
    auto ws = workspace;
    auto shownPath = ws ? ws->abbreviatingHome(path) : path;
    auto file = path;
    std::weak_ptr<Workspace> weak = ws;
    // The strip shows the abbreviated path, such as ~/notes.txt, but the buttons act on the full
    // one. The pointer to the contents is only used while the body is built; the callbacks hold
    // the path and a weak workspace, and do nothing once the workspace is gone.
    FileStrip strip{shownPath, tab.contents ? &*tab.contents : nullptr, [weak, file] { if (auto w = weak.lock()) w->openInDefaultApplication(file); },
                    [weak, file] { if (auto w = weak.lock()) w->revealInFileManager(file); }};
    ui::View content = ui::ColorView(ui::Color::clear());
    if (tab.contents) {
        if (const auto* unreadable = tab.contents->unreadableValue()) {
            content = PaneMessage{localized(lookKey("fileTab.cantShow.title", theme)), localized(reasonKey(unreadable->reason))}.body(theme);
        } else if (ws) {
            auto host = FileTextHost{fileText(*ws, tab.id), tab.contents->text(), ws->fileSearchForTab(tab.id)}.body(theme);
            auto focus = focusText;
            // The id carries the tab's id, so the texts of two file tabs never pass for the same
            // element.
            content = host.id("fileTab.text." + tab.id.text())
                          .onAppear([focus] { if (focus) focus(); })
                          .overlay(findBar.padding(ui::Edge::top, isMinimal(theme) ? 10 : 8).padding(ui::Edge::trailing, 12),
                                   ui::Alignment::topTrailing());
        }
    }
    auto id = tab.id;
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {strip.body(theme), content.frame(ui::FlexFrame().maxWidth(INFINITY).maxHeight(INFINITY))})
        .background(uiColor(theme.terminalBackground))
        .task(
            [weak, id]() -> asio::awaitable<void> {
                // The strong reference lives in the coroutine, so the workspace stays alive for as
                // long as the file is followed.
                auto w = weak.lock();
                if (!w) co_return;
                co_await w->followFile(id);
            },
            ui::hashValue(id.text()));
}

ui::View WindowFileTab::view() const
{
    // The closure runs after this call has returned, so it holds its own copy instead of this
    // object.
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
