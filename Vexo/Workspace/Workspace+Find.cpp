/*
 * Searches the selected tab, either in the text of a file or through a terminal's session, and
 * keeps the match count and position for display. File text is matched on the pool, terminal
 * search is left to the session, and both end in searchResult. The tab being searched is
 * remembered in searchedTabID, which decides where stepping, closing and incoming terminal results
 * go. State is read and written on the main executor.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Text/Text.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

// Takes the session by value, so it stays alive in the coroutine after closeSearch has returned.
asio::awaitable<void> endSearch(std::shared_ptr<Session> session) { co_await session->search(""); }

asio::awaitable<std::vector<int64_t>> matchStartsOffMain(std::string needle, std::string text)
{
    co_return FileSearch::matchStarts_(FileSearch::fold(needle), FileSearch::fold(text));
}

} // namespace

std::shared_ptr<Session> Workspace::searchedSession() const
{
    if (!searchedTabID) return nullptr;
    auto view = terminalView(*searchedTabID);
    return view ? view->session() : nullptr;
}

std::optional<FileSearch> Workspace::fileSearchForTab(const UUID& id) const
{
    return searchedTabID == id ? fileSearch : std::nullopt;
}

asio::awaitable<void> Workspace::search(std::string needle)
{
    assertOnMain();
    auto self = shared_from_this();
    auto selected = navigation->selectedTab();
    if (selected && selected->filePath) {
        co_await runFileSearch(*selected, std::move(needle));
        co_return;
    }
    auto id = navigation->selectedTabID();
    if (!id) co_return;
    auto view = terminalView(*id);
    auto session = view ? view->session() : nullptr;
    if (!session) co_return;
    if (searchedTabID && *searchedTabID != *id) {
        // The old terminal is cleared before searchedTabID moves on, because searchedSession finds
        // it through that id.
        if (auto previous = searchedSession()) co_await previous->search("");
    }
    set(searchedTabID, id);
    auto result = co_await session->search(std::move(needle));
    set(searchResult, result);
}

asio::awaitable<void> Workspace::runFileSearch(Tab tab, std::string needle)
{
    auto self = shared_from_this();
    fileNeedle = needle;
    set(searchedTabID, std::optional(tab.id));
    // Tells a late result from a current one: if typing "a" takes 1 and "ab" takes 2, the search
    // for "a" finds 2 when it returns and is dropped. closeSearch raises the count too, so a
    // closed search stays closed.
    int generation = ++fileSearchCount;
    auto live = navigation->tab(tab.id);
    if (needle.empty() || !live || !live->contents || !live->contents->isText()) {
        set(fileSearch, std::nullopt);
        set(searchResult, std::nullopt);
        co_return;
    }
    auto text = live->contents->text()->text;
    auto starts = co_await awaitOn(poolExecutor(), matchStartsOffMain(needle, std::move(text)));
    co_await asio::post(mainExecutor(), asio::use_awaitable);
    if (fileSearchCount != generation) co_return;
    std::optional<int64_t> selection;
    if (!starts.empty()) {
        selection = 0;
        if (fileSearch && fileSearch->needle == needle) {
            // The same needle over changed text keeps its place as far as it can: with index 7
            // selected and 5 matches left, the selection becomes 4. A new needle starts at 0.
            selection = std::min(int64_t(starts.size()) - 1, fileSearch->selectedIndex.value_or(0));
        }
    }
    // Counted before the starts are moved into the next search.
    auto count = int(starts.size());
    FileSearch next{needle, std::move(starts), int64_t(text::utf16Length(needle)), selection};
    set(fileSearch, std::optional(std::move(next)));
    set(searchResult, std::optional(SearchResult{count, selection ? std::optional(int(*selection) + 1) : std::nullopt}));
}

asio::awaitable<void> Workspace::findNext() { co_await stepMatch(true); }

asio::awaitable<void> Workspace::findPrevious() { co_await stepMatch(false); }

asio::awaitable<void> Workspace::stepMatch(bool forward)
{
    assertOnMain();
    auto self = shared_from_this();
    // A file search holds its matches here and steps without waiting; otherwise the terminal
    // session steps and reports its own result.
    if (fileSearch) {
        auto next = *fileSearch;
        if (forward) next.selectNext();
        else next.selectPrevious();
        set(fileSearch, std::optional(next));
        set(searchResult, std::optional(SearchResult{int(next.matchStarts.size()),
                                                     next.selectedIndex ? std::optional(int(*next.selectedIndex) + 1) : std::nullopt}));
        co_return;
    }
    auto session = searchedSession();
    if (!session) co_return;
    auto result = forward ? co_await session->selectNextMatch() : co_await session->selectPreviousMatch();
    set(searchResult, result);
}

void Workspace::closeSearch()
{
    assertOnMain();
    navigation->setSearchShown(false);
    set(searchResult, std::nullopt);
    set(fileSearch, std::nullopt);
    fileNeedle.clear();
    ++fileSearchCount;
    // Fetched before searchedTabID is cleared, since the lookup depends on it.
    auto session = searchedSession();
    set(searchedTabID, std::nullopt);
    if (session) spawnTask(mainExecutor(), endSearch(session), "End search");
}

asio::awaitable<void> Workspace::refreshFileSearch(UUID id)
{
    assertOnMain();
    auto self = shared_from_this();
    if (navigation->selectedTabID() != id || !navigation->isSearchShown()) co_return;
    auto selected = navigation->selectedTab();
    // A tab that no longer holds text has nothing to search, so the search closes; otherwise the
    // kept needle runs again over the new contents.
    if (!selected || !selected->contents || !selected->contents->isText()) {
        closeSearch();
        co_return;
    }
    co_await runFileSearch(*selected, fileNeedle);
}

void Workspace::followSearchResult(const UUID& id, const TerminalViewing& view)
{
    if (searchedTabID != id) return;
    auto result = view.searchResult();
    // A view without a result leaves the last one standing.
    if (!result) return;
    set(searchResult, result);
}

} // namespace korvel
