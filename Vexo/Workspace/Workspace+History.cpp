#include "Vexo/Workspace/Workspace.h"

#include "Vexo/Session/ShellProcess.h"
#include "Vexo/Workspace/ShellHistory.h"

#include "Platform/Runtime/AwaitOn.h"
#include "Platform/Runtime/Executors.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace korvel {

namespace {

// How long reading may take before the panel says that it is reading.
constexpr auto noticeableReading = std::chrono::milliseconds(300);

asio::awaitable<void> toMain() { co_await asio::post(mainExecutor(), asio::use_awaitable); }

// Whether two lists of blocks give the history the same commands.
bool sameCommands(const std::vector<Block>& a, const std::vector<Block>& b)
{
    return std::ranges::equal(a, b, [](const Block& x, const Block& y) { return x.command == y.command && x.started == y.started; });
}

} // namespace

std::shared_ptr<Session> Workspace::selectedLocalSession() const
{
    const auto& id = navigation->selectedTabID();
    if (!id) return nullptr;
    auto view = terminalView(*id);
    auto session = view ? view->session() : nullptr;
    if (!session) return nullptr;
    if (session->channel() && !session->channel()->isLocal()) return nullptr;
    return session;
}

HistorySearch::Target Workspace::historySearchTarget() const
{
    auto session = selectedLocalSession();
    if (!session || !session->channel() || !session->channel()->isIntegrated()) return HistorySearch::Target::noIntegration;
    auto tab = navigation->selectedTab();
    if (!tab) return HistorySearch::Target::program;
    return tab->isAtPrompt ? HistorySearch::Target::prompt : HistorySearch::Target::program;
}

void Workspace::closeHistorySearch()
{
    const bool wasOpen = historySearch.has_value();
    historyRanking_ = {};
    historyReading_.cancel();
    set(historySearch, std::nullopt);
    ++historySearchCount;
    if (!wasOpen) return;
    // Once the panel has stayed closed for a second, the kept history goes, and the many small
    // blocks of a long history, which glibc keeps after they are freed, go back to the system.
    spawnTask(mainExecutor(), [](std::weak_ptr<Workspace> weakSelf, int generation) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(1));
        co_await timer.async_wait(asio::use_awaitable);
        auto self = weakSelf.lock();
        if (!self || self->historySearch || self->historySearchCount != generation) co_return;
        self->keptHistory_.reset();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }(weak(), historySearchCount), "History memory");
}

asio::awaitable<void> Workspace::toggleHistorySearch()
{
    auto self = shared_from_this();
    if (historySearch) {
        closeHistorySearch();
        co_return;
    }
    if (auto loading = openHistorySearch()) co_await std::move(*loading);
}

std::optional<asio::awaitable<void>> Workspace::openHistorySearch()
{
    auto session = selectedLocalSession();
    if (!session) return std::nullopt;
    historyRanking_ = {};
    historyReading_ = CancellationSource();
    set(historySearch, std::optional(HistorySearch{}));
    const int generation = ++historySearchCount;
    return loadHistory(std::move(session), generation);
}

asio::awaitable<void> Workspace::loadHistory(std::shared_ptr<Session> session, int generation)
{
    auto self = shared_from_this();
    if (auto shell = session->shellName(); shell && *shell != "zsh") {
        if (historySearch) {
            updateHistorySearch([&](HistorySearch& value) { value.otherShell = *shell; });
        }
        co_return;
    }
    auto blocks = co_await openTabBlocks();
    const bool hasText = co_await session->hasCommandLineText();
    const auto reportedFile = co_await session->historyFile();
    co_await toMain();
    if (historySearchCount != generation) co_return;
    if (historySearch) {
        updateHistorySearch([&](HistorySearch& value) { value.hasTextOnLine = hasText; });
    }
    if (!historyReader) {
        co_await applyHistory(ShellHistory::merge({}, blocks), HistorySearch::Read{}, generation);
        co_return;
    }
    std::string path;
    if (reportedFile) {
        path = *reportedFile;
    } else {
        auto process = std::dynamic_pointer_cast<ShellProcess>(session->channel());
        const std::map<std::string, std::string> none;
        path = ShellHistory::defaultFile(process ? process->environment() : none,
                                         process ? process->isIntegrated() : false, home);
    }
    auto looking = historyReader->stamp(path);
    const auto stamp = co_await std::move(looking);
    co_await toMain();
    if (historySearchCount != generation) co_return;
    if (keptHistory_ && keptHistory_->path == path && keptHistory_->stamp == stamp && sameCommands(keptHistory_->blocks, blocks)) {
        co_await applyHistory(keptHistory_->commands, HistorySearch::Read{}, generation);
        co_return;
    }
    // The old history goes before the new one is read: never two of them at once.
    keptHistory_.reset();
    HistoryCommands tabCommands(ShellHistory::merge({}, blocks));
    co_await applyHistory(tabCommands, HistorySearch::Reading{false}, generation);

    // The reading notice: only a read that takes long shows it.
    auto notice = spawnTask(mainExecutor(), [](std::weak_ptr<Workspace> weakSelf, int generation) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, noticeableReading);
        co_await timer.async_wait(asio::use_awaitable);
        auto self = weakSelf.lock();
        if (!self || self->historySearchCount != generation || !self->historySearch) co_return;
        if (!std::holds_alternative<HistorySearch::Reading>(self->historySearch->status)) co_return;
        auto value = *self->historySearch;
        value.status = HistorySearch::Reading{true};
        self->set(self->historySearch, std::optional(std::move(value)));
    }(weak(), generation), "History reading notice");

    std::vector<HistoryCommand> fileCommands;
    std::optional<ShellHistoryError> failure;
    try {
        auto reading = historyReader->read(path, historyReading_.token());
        fileCommands = co_await std::move(reading);
    } catch (const TypedError<ShellHistoryError>& error) {
        failure = error.code();
    } catch (const std::exception&) {
        failure = ShellHistoryError::unreadable;
    }
    co_await toMain();
    // The panel closed (its read may have stopped part way) or opened again: this read is dropped.
    if (historySearchCount != generation) {
        notice.cancel();
        co_return;
    }
    if (failure) {
        co_await applyHistory(std::move(tabCommands), HistorySearch::Unreadable{abbreviatingHome(path), *failure}, generation);
    } else {
        HistoryCommands commands(ShellHistory::merge(std::move(fileCommands), blocks));
        if (historySearch) keptHistory_ = KeptHistory{path, stamp, std::move(blocks), commands};
        co_await applyHistory(std::move(commands), HistorySearch::Read{}, generation);
    }
    notice.cancel();
}

void Workspace::updateHistorySearch(const std::function<void(HistorySearch&)>& change)
{
    // A copy shares the commands and the matches, so it is cheap, and the comparison before
    // storing it finds unchanged lists by their identity instead of walking them.
    auto value = *historySearch;
    change(value);
    set(historySearch, std::optional(std::move(value)));
}

asio::awaitable<std::vector<HistoryMatch>> Workspace::rankHistory(std::string query, HistoryCommands commands)
{
    // Only a query that extends the last ranked one, over the same commands, may look at its matches.
    std::shared_ptr<const std::vector<uint32_t>> within;
    if (historyRanking_.matched && historyRanking_.commands == commands.storage() &&
        HistoryMatch::narrows(historyRanking_.query, query)) {
        within = historyRanking_.matched;
    }
    struct Ranked {
        std::vector<HistoryMatch> matches;
        std::shared_ptr<const std::vector<uint32_t>> matched;
    };
    // Temporaries inside a co_await expression are destroyed twice by g++ 12: everything is named.
    auto rank = [query, commands, within]() -> asio::awaitable<Ranked> {
        auto matched = std::make_shared<std::vector<uint32_t>>();
        auto matches = HistoryMatch::search(query, commands, within.get(), matched.get());
        co_return Ranked{std::move(matches), std::move(matched)};
    };
    // Beside the history's own reading: the matches come from the same allocator arena.
    auto operation = awaitOn(shellHistoryExecutor(), rank);
    auto ranked = co_await std::move(operation);
    co_await toMain();
    historyRanking_ = {query, commands.storage(), ranked.matched};
    co_return std::move(ranked.matches);
}

asio::awaitable<void> Workspace::applyHistory(HistoryCommands shared, HistorySearch::Status status, int generation)
{
    auto self = shared_from_this();
    if (!historySearch) co_return;
    const std::string query = historySearch->query;
    // Held once, shared by the panel's state, the rankings, the matches and the kept history.
    auto matches = co_await rankHistory(query, shared);
    if (historySearchCount != generation) co_return;
    if (historySearch) {
        updateHistorySearch([&](HistorySearch& value) {
            value.commands = shared;
            value.status = std::move(status);
            value.matches = std::move(matches);
            value.matchedQuery = query;
            value.clampSelection();
        });
    }
    if (historySearch && historySearch->query != query) co_await refreshHistoryMatches();
}

void Workspace::setHistoryQuery(std::string text)
{
    if (historySearch) {
        updateHistorySearch([&](HistorySearch& value) {
            value.query = std::move(text);
            value.isBrowsing = false;
            value.selectedIndex = 0;
        });
    }
    spawnTask(mainExecutor(), [](std::weak_ptr<Workspace> weakSelf) -> asio::awaitable<void> {
        if (auto self = weakSelf.lock()) co_await self->refreshHistoryMatches();
    }(weak()), "History ranking");
}

asio::awaitable<void> Workspace::refreshHistoryMatches()
{
    auto self = shared_from_this();
    if (!historySearch) co_return;
    const std::string query = historySearch->query;
    // The commands the panel holds, shared with the ranking instead of copied for each keystroke.
    const HistoryCommands commands = historySearch->commands;
    auto matches = co_await rankHistory(query, commands);
    // A newer ranking is under way, other commands came, or the panel closed: this one is dropped.
    if (!historySearch || historySearch->query != query || historySearch->commands.storage() != commands.storage()) co_return;
    updateHistorySearch([&](HistorySearch& value) {
        value.matches = std::move(matches);
        value.matchedQuery = query;
        value.clampSelection();
    });
}

asio::awaitable<void> Workspace::chooseHistoryCommand(bool run)
{
    auto self = shared_from_this();
    if (historySearch && historySearch->query != historySearch->matchedQuery) co_await refreshHistoryMatches();
    auto session = selectedLocalSession();
    if (!session) co_return;
    auto isBracketed = [](vt::Terminal& terminal) {
        auto state = terminal.get(vt::Data::modeState, vt::ModeQuery{2004, false});
        return std::holds_alternative<bool>(state) && std::get<bool>(state);
    };
    auto query = session->withTerminal(isBracketed);
    const bool bracketed = co_await std::move(query);
    co_await toMain();
    if (!historySearch) co_return;
    const auto selected = historySearch->selectedMatch();
    if (!selected) co_return;
    const auto action = historySearch->action(run, historySearchTarget(), bracketed);
    if (action == HistorySearch::Action::nothing) co_return;
    closeHistorySearch();
    const std::string& text = selected->command->text;
    switch (action) {
    case HistorySearch::Action::copy:
        if (copyText) copyText(text);
        break;
    case HistorySearch::Action::paste:
        session->send(Session::Paste{text});
        break;
    case HistorySearch::Action::run:
        co_await session->runCommand(text);
        break;
    case HistorySearch::Action::nothing:
        break;
    }
}

} // namespace korvel
