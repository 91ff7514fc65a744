/*
 * Opens tabs afresh, like another tab or from the saved list, and keeps that list written. Opening
 * has two steps: chooseSession finds or makes a shell session and reports the profile really used,
 * then addNewTab builds the tab around it and passes both to addTab. restore does this for each
 * saved entry and parks what fails in unopenedTabs, which saveLoop writes back behind the open
 * tabs. saveLoop is a coroutine on the main executor, woken by changes in the navigation or
 * workspace and by its own retries.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Files/FileSystem.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Files/ShellQuoting.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace korvel {

namespace {

// A failed save is tried again after 1, 2, 4 ... seconds, at most a minute apart.
std::chrono::milliseconds retryDelay(int failures)
{
    // failures counts from 1, as 0 would make the shift negative. The exponent stops at 6, so a
    // long run of failures cannot overflow it: the 6th gives 32 s, the 7th 64 s, cut to 60 s
    // below.
    auto delay = std::chrono::milliseconds(1000) * (1 << std::min(failures - 1, 6));
    return std::min(delay, std::chrono::milliseconds(60000));
}

// Holds the stream weakly, so a pending retry does not keep it alive once the save loop has ended.
asio::awaitable<void> wakeLater(std::weak_ptr<NewestStream<bool>> weakChanges, std::chrono::milliseconds delay)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    if (auto changes = weakChanges.lock()) changes->yield(true);
}

asio::awaitable<void> saveLoop(std::weak_ptr<Workspace> weakSelf, std::shared_ptr<Navigation> navigation,
                               std::shared_ptr<TabStore> store, UUID registration, std::chrono::milliseconds firstRetry)
{
    auto changes = NewestStream<bool>::make();
    std::weak_ptr<NewestStream<bool>> weakChanges = changes;
    auto notify = [weakChanges] {
        if (auto stream = weakChanges.lock()) stream->yield(true);
    };
    auto navigationToken = navigation->observers.observe(notify);
    Observers::Token workspaceToken;
    if (auto self = weakSelf.lock()) workspaceToken = self->observers.observe(notify);
    changes->yield(true);

    std::optional<SavedTabs> last;
    int failures = 0;
    Task retry;
    auto executor = co_await asio::this_coro::executor;
    // A cancellation that lands while the store is busy is seen at the next co_await, which then
    // throws wherever it stands: the window is taken out of the file all the same.
    try {
        while (co_await changes->next()) {
            auto self = weakSelf.lock();
            if (!self) break;
            SavedTabs current(navigation->tabs(), navigation->selectedTabID());
            const auto& unopened = self->unopenedTabs.tabs;
            // Unopened tabs go behind the open ones, so an index into the open tabs stays right.
            // With none open, the unopened list starts at 0 and its own index holds.
            if (current.tabs.empty()) current.selectedIndex = self->unopenedTabs.selectedIndex;
            current.tabs.insert(current.tabs.end(), unopened.begin(), unopened.end());
            bool restoreTabs = self->configuration.restoreTabs;
            // Switched off, nothing is kept for a later launch: not even what could not open.
            if (!restoreTabs) self->unopenedTabs = {};
            // Must follow the last use of unopened, which refers into the workspace. Letting go
            // here means a slow store does not keep the workspace alive.
            self.reset();
            bool saved = true;
            bool cancelled = false;
            try {
                if (!restoreTabs) {
                    co_await store->clear();
                    // Forgotten so that switching restoring on again writes the tabs even when
                    // they equal the last ones saved.
                    last.reset();
                    continue;
                }
                if (last == current) continue;
                // A window that has opened nothing yet (its shell cannot be run) leaves the file as
                // the last run wrote it.
                if (!last && current.tabs.empty()) continue;
                co_await store->save(current, registration);
            } catch (const TypedError<TabStoreError>&) {
                saved = false;
            } catch (const std::system_error&) {
                cancelled = true; // the window closed while the store was busy
            }
            if (cancelled) break;
            if (saved) {
                last = current;
                failures = 0;
            } else {
                // Not marked as saved: the same value is written again after a pause, so a passing
                // failure (a full disk, a folder briefly missing) does not lose the window's tabs.
                ++failures;
                retry.cancel();
                // The delay serves as a plain factor here: 1, 2, 4 up to 32, then 60. The third
                // failure waits 4 s with a unit of 1000 ms, 40 ms with 10.
                retry = spawnTask(executor, wakeLater(weakChanges, firstRetry * (retryDelay(failures).count() / 1000)),
                                  "Retry saving tabs");
            }
        }
    } catch (const std::system_error&) {
    }
    retry.cancel();
    // After a cancellation the next co_await of an awaitable throws; clearing that state lets the
    // removal below start.
    co_await asio::this_coro::reset_cancellation_state();
    try {
        co_await store->remove(registration);
    } catch (const std::exception&) {
    }
}

} // namespace

// Tries in order: a stored profile, a folder other than home, the spare shell, a new shell in
// home. usedProfile is set only in the first case, so a caller can tell that a named profile was
// not found and the shell runs without it. What makeSession throws reaches the caller.
std::shared_ptr<Session> Workspace::chooseSession(const std::optional<std::string>& folder,
                                                  const std::optional<std::string>& profileName,
                                                  std::optional<Dotenv>& usedProfile)
{
    // Profile names become file names: only names the store's rules allow are looked up.
    if (profileName && profileStore && isValidProfileName(*profileName)) {
        if (auto text = profileStore->profileText(*profileName)) {
            usedProfile = Dotenv::parse(*text);
            return makeSession(folder.value_or(home), usedProfile);
        }
    }
    usedProfile.reset();
    if (folder && *folder != home) return makeSession(*folder, std::nullopt);
    if (spareShell) {
        auto session = spareShell->session;
        dropSpareShell();
        return session;
    }
    dropSpareShell();
    return makeSession(home, std::nullopt);
}

UUID Workspace::addNewTab(std::shared_ptr<Session> session, std::optional<std::string> directory,
                          const std::optional<std::string>& profileName, const std::optional<Dotenv>& profile,
                          std::optional<std::string> name, Sidebar sidebar, GitPanel gitPanel)
{
    Tab tab;
    tab.directory = std::move(directory);
    tab.name = std::move(name);
    tab.sidebar = sidebar;
    tab.gitPanel = gitPanel;
    // A profile name without parsed variables is dropped here, so the tab does not claim a profile
    // its shell never got.
    tab.environment = tabEnvironment(*session, profile ? profileName : std::nullopt, profile);
    auto id = tab.id;
    addTab(std::move(tab), std::move(session));
    return id;
}

// The selected tab lends its folder and profile unless inHome is set, and an explicit profile wins
// over the lent one. Timing starts first, so the duration includes making the session.
void Workspace::newTab(bool inHome, std::optional<std::string> profile)
{
    assertOnMain();
    auto timing = startTiming();
    std::optional<std::string> folder;
    std::optional<std::string> selectedProfile;
    if (!inHome) {
        if (auto selected = navigation->selectedTab()) {
            folder = workingDirectory(*selected);
            if (selected->environment && selected->environment->profile) selectedProfile = selected->environment->profile->name;
        }
    }
    auto profileName = profile ? profile : selectedProfile;
    std::optional<Dotenv> used;
    auto session = chooseSession(folder, profileName, used);
    auto id = addNewTab(std::move(session), folder, profileName, used);
    timeFirstFrame(id, timing);
}

void Workspace::newTabLike(const UUID& id)
{
    assertOnMain();
    auto tab = navigation->tab(id);
    if (!tab) return;
    auto folder = workingDirectory(*tab);
    std::optional<std::string> profileName;
    if (tab->environment && tab->environment->profile) profileName = tab->environment->profile->name;
    std::optional<Dotenv> used;
    auto session = chooseSession(folder, profileName, used);
    addNewTab(std::move(session), folder, profileName, used);
}

void Workspace::restore(std::optional<SavedTabs> saved)
{
    assertOnMain();
    auto timing = startTiming();
    std::vector<std::pair<int, UUID>> opened;
    if (saved) {
        for (size_t i = 0; i < saved->tabs.size(); ++i) {
            const auto& entry = saved->tabs[i];
            std::optional<std::string> folder;
            if (entry.directory && files::isFolder(*entry.directory)) folder = entry.directory;
            std::optional<Dotenv> used;
            std::shared_ptr<Session> session;
            try {
                session = chooseSession(folder, entry.profile, used);
            } catch (const std::exception& error) {
                // Turns the saved position into one in unopenedTabs, so it must run before
                // push_back: if saved tabs 0 and 2 fail and 2 was selected, it becomes 1.
                if (saved->selectedIndex == int(i)) unopenedTabs.selectedIndex = int(unopenedTabs.tabs.size());
                unopenedTabs.tabs.push_back(entry);
                continue;
            }
            auto id = addNewTab(std::move(session), folder, entry.profile, used, entry.name, entry.sidebar, entry.gitPanel);
            opened.emplace_back(int(i), id);
        }
    }
    std::optional<UUID> selected;
    for (const auto& [index, id] : opened) {
        if (saved->selectedIndex && index == *saved->selectedIndex) selected = id;
    }
    if (!selected && !opened.empty()) selected = opened.back().second;
    if (selected) navigation->setSelectedTabID(selected);
    // Nothing was saved or no entry opened, so the window gets one tab in home; here an exception
    // from makeSession is not caught. Past this block selected has a value, which the last line
    // needs.
    if (opened.empty()) {
        std::shared_ptr<Session> session;
        if (spareShell) {
            session = spareShell->session;
            dropSpareShell();
        } else {
            session = makeSession(home, std::nullopt);
        }
        selected = addNewTab(std::move(session), std::nullopt, std::nullopt, std::nullopt);
    }
    timeFirstFrame(*selected, timing);
}

void Workspace::startSavingTabs(std::shared_ptr<TabStore> store)
{
    assertOnMain();
    // The loop saves and finally removes under this one new registration. It shares ownership of
    // the store, which it still uses after the workspace is gone.
    tabSaving = spawnTask(mainExecutor(), saveLoop(weak(), navigation, std::move(store), UUID::make(), saveRetryUnit),
                          "Saving tabs");
}

} // namespace korvel
