/*
 * Saves, renames and deletes environment profiles and keeps the open tabs in step with them. Each
 * of the three coroutines copies the stores it needs, takes a weak pointer, awaits the file work,
 * then locks the window again before it touches tabs. Tabs change only if the file work succeeded,
 * but the profile list is reloaded after a failed attempt too. If the window has closed meanwhile,
 * the result is still returned. beginProfileSave sets the overwriting or naming state that
 * saveProfile clears on success.
 */
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Log/Error.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Files/ItemTrashing.h"
#include "Vexo/Files/ShellQuoting.h"

#include <algorithm>

namespace korvel {

namespace {

// Edits every tab whose environment carries the named profile.
void editTabsWithProfile(Navigation& navigation, const std::string& name, const std::function<void(Tab&)>& edit)
{
    // Ids are gathered first so that no tab is edited while tabs() is being walked; an edit may
    // also rename or clear the very profile that was matched.
    std::vector<UUID> ids;
    for (auto& tab : navigation.tabs()) {
        if (tab.environment && tab.environment->profile && tab.environment->profile->name == name) ids.push_back(tab.id);
    }
    for (auto& id : ids) navigation.updateTab(id, edit);
}

} // namespace

std::vector<std::string> Workspace::profileNames() const
{
    std::vector<std::string> names;
    for (auto& profile : profiles) names.push_back(profile.name);
    return names;
}

int Workspace::openTabCount(const std::string& profile) const
{
    return static_cast<int>(std::count_if(navigation->tabs().begin(), navigation->tabs().end(), [&](const Tab& tab) {
        return tab.environment && tab.environment->profile && tab.environment->profile->name == profile;
    }));
}

void Workspace::beginProfileSave(const UUID& id)
{
    assertOnMain();
    startProfileReload();
    auto tab = navigation->tab(id);
    if (!tab) return;
    // A tab with a profile starts by overwriting it; one without has no name to reuse and starts
    // by naming.
    bool hasProfile = tab->environment && tab->environment->profile;
    setProfileSave(id, hasProfile ? ProfileSave::overwriting : ProfileSave::naming);
}

void Workspace::setProfileSave(const UUID& id, std::optional<ProfileSave> save)
{
    navigation->updateTab(id, [&](Tab& tab) { tab.profileSave = save; });
}

asio::awaitable<bool> Workspace::saveProfile(std::string name, UUID id, bool overwriting)
{
    auto store = profileStore;
    auto tab = navigation->tab(id);
    if (!store || !tab || !tab->environment) co_return false;
    EnvironmentVariables variables;
    if (tab->environment->profile) variables = tab->environment->profile->variables;
    // Temporary variables go on top: a profile with A=1 and B=2 and a temporary B=3 is saved as
    // A=1 and B=3.
    for (auto& [variable, value] : tab->environment->temporaryVariables()) variables[variable] = value;
    Dotenv dotenv;
    dotenv.variables = variables;
    auto weakSelf = weak();
    bool written = true;
    try {
        // Named: g++ 12 destroys temporaries inside a co_await expression twice.
        auto text = dotenv.text();
        co_await store->write(name, text, overwriting);
    } catch (const TypedError<ProfileStoreError>&) {
        // A store error becomes false and leaves profileSave as it is; any other exception passes
        // to the awaiting caller.
        written = false;
    }
    auto self = weakSelf.lock();
    if (!self) co_return written;
    if (written) {
        self->navigation->updateTab(id, [&](Tab& edited) {
            // The tab may have changed during the write, so its environment is tested again.
            if (edited.environment) edited.environment->profile = TabEnvironment::Profile{name, variables};
            edited.profileSave.reset();
        });
    }
    self->startProfileReload();
    co_return written;
}

asio::awaitable<bool> Workspace::renameProfile(std::string from, std::string to)
{
    auto store = profileStore;
    if (!store) co_return false;
    auto weakSelf = weak();
    bool renamed = true;
    try {
        co_await store->rename(from, to);
    } catch (const TypedError<ProfileStoreError>&) {
        renamed = false;
    }
    auto self = weakSelf.lock();
    if (!self) co_return renamed;
    if (renamed) {
        // The edit can reach through environment and profile without a test because
        // editTabsWithProfile picks tabs that have both.
        editTabsWithProfile(*self->navigation, from, [&](Tab& tab) { tab.environment->profile->name = to; });
    }
    self->startProfileReload();
    co_return renamed;
}

asio::awaitable<bool> Workspace::deleteProfile(std::string name)
{
    auto store = profileStore;
    auto trashing = trash;
    if (!store || !trashing) co_return false;
    auto weakSelf = weak();
    // The name becomes a path: one that could leave the profiles folder is refused.
    bool moved = isValidProfileName(name);
    if (moved) {
        try {
            auto file = (store->profilesFolder() / name).string();
            co_await trashing->moveToTrash(file);
        } catch (const TypedError<TrashError>&) {
            moved = false;
        }
    }
    auto self = weakSelf.lock();
    if (!self) co_return moved;
    if (moved) {
        editTabsWithProfile(*self->navigation, name, [](Tab& tab) {
            tab.environment->profile.reset();
            tab.profileSave.reset();
        });
    }
    self->startProfileReload();
    co_return moved;
}

} // namespace korvel
