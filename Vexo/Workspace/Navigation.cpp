/*
 * Changes a window's tab list, selection, flags and pending question, and tells observers about
 * it. The plain setters go through `Observers::assign`, which compares before it stores, while
 * code that edits `tabs_` directly has to call `notify` itself. Tabs are found by a linear search
 * on their id, and the selection is held as an id, so it survives reordering but can name a tab
 * that is gone.
 */
#include "Vexo/Workspace/Navigation.h"

#include "Platform/Runtime/Executors.h"

namespace korvel {

Navigation::Navigation() = default;

void Navigation::setTabs(std::vector<Tab> tabs) { observers.assign(tabs_, std::move(tabs)); }
void Navigation::setSelectedTabID(std::optional<UUID> id) { observers.assign(selectedTabID_, id); }
void Navigation::setDebugOverlayShown(bool shown) { observers.assign(isDebugOverlayShown_, shown); }
void Navigation::setSearchShown(bool shown) { observers.assign(isSearchShown_, shown); }
void Navigation::setRenamingTabID(std::optional<UUID> id) { observers.assign(renamingTabID_, id); }
void Navigation::setFullScreen(bool value) { observers.assign(isFullScreen_, value); }
void Navigation::setTrafficLightsShown(bool value) { observers.assign(areTrafficLightsShown_, value); }
void Navigation::setRemoteTabDialogShown(bool shown) { observers.assign(isRemoteTabDialogShown_, shown); }

void Navigation::setQuestion(std::optional<Question> question)
{
    question_ = std::move(question);
    observers.notify();
}

std::optional<size_t> Navigation::index(const UUID& id) const
{
    for (size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i].id == id) return i;
    }
    return std::nullopt;
}

// The pointer goes into `tabs_`, so adding, removing or moving a tab can leave it dangling.
const Tab* Navigation::tab(const UUID& id) const
{
    auto i = index(id);
    return i ? &tabs_[*i] : nullptr;
}

bool Navigation::updateTab(const UUID& id, const std::function<void(Tab&)>& edit)
{
    assertOnMain();
    auto i = index(id);
    if (!i) return false;
    // The edit runs on a copy so that the result can be compared with the stored tab. It must not
    // add or remove tabs, because `i` is used again after it. An edit that changes nothing still
    // returns true.
    Tab copy = tabs_[*i];
    edit(copy);
    if (!(copy == tabs_[*i])) {
        tabs_[*i] = std::move(copy);
        observers.notify();
    }
    return true;
}

const Tab* Navigation::selected() const
{
    return selectedTabID_ ? tab(*selectedTabID_) : nullptr;
}

std::optional<Tab> Navigation::selectedTab() const
{
    if (!selectedTabID_) return std::nullopt;
    if (auto found = tab(*selectedTabID_)) return *found;
    return std::nullopt;
}

void Navigation::setSidebar(Sidebar sidebar)
{
    assertOnMain();
    if (selectedTabID_) updateTab(*selectedTabID_, [&](Tab& tab) { tab.sidebar = sidebar; });
}

void Navigation::setGitPanel(GitPanel panel)
{
    assertOnMain();
    if (selectedTabID_) updateTab(*selectedTabID_, [&](Tab& tab) { tab.gitPanel = panel; });
}

void Navigation::beginRenaming(const UUID& id)
{
    assertOnMain();
    if (auto found = tab(id); found && !found->filePath) setRenamingTabID(id);
}

void Navigation::selectTab(int index)
{
    assertOnMain();
    // An index outside the list leaves the selection as it is.
    if (index >= 0 && size_t(index) < tabs_.size()) setSelectedTabID(tabs_[size_t(index)].id);
}

void Navigation::selectAdjacentTab(int offset)
{
    assertOnMain();
    if (!selectedTabID_) return;
    auto i = index(*selectedTabID_);
    if (!i) return;
    int n = int(tabs_.size());
    // Reducing the offset first keeps the sum between 0 and 2n, so one more remainder wraps it in
    // either direction. With 4 tabs, tab 0 selected and offset -1, `r` is -1 and `w` is (0 - 1 +
    // 4) % 4 = 3.
    int r = offset % n;
    int w = ((int(*i) + r) + n) % n;
    setSelectedTabID(tabs_[size_t(w)].id);
}

void Navigation::ask(Question question)
{
    assertOnMain();
    // The question being replaced is answered no first, so its callback still runs.
    if (question_) answer(false, question_->id);
    setQuestion(std::move(question));
}

void Navigation::answer(bool confirmed, const UUID& questionID)
{
    assertOnMain();
    // An answer to a question that has already been replaced or answered is ignored.
    if (!question_ || question_->id != questionID) return;
    // The question is taken out and cleared before its callback runs, so the callback sees no
    // pending question and may ask a new one.
    auto pending = std::move(*question_);
    setQuestion(std::nullopt);
    if (pending.answer) pending.answer(confirmed);
}

void Navigation::showSearch()
{
    assertOnMain();
    setSearchShown(true);
    // The counter changes even when the search bar is already shown, so a repeated request still
    // reaches observers.
    ++searchFocusRequests_;
    observers.notify();
}

std::vector<UUID> Navigation::otherTabIDs(const UUID& id) const
{
    std::vector<UUID> ids;
    for (const auto& tab : tabs_) {
        if (tab.id != id) ids.push_back(tab.id);
    }
    return ids;
}

// An unknown id gives an empty list here, whereas `otherTabIDs` then returns every tab's id.
std::vector<UUID> Navigation::tabIDsAfter(const UUID& id) const
{
    std::vector<UUID> ids;
    if (auto i = index(id)) {
        for (size_t j = *i + 1; j < tabs_.size(); ++j) ids.push_back(tabs_[j].id);
    }
    return ids;
}

void Navigation::append(Tab tab)
{
    assertOnMain();
    // The id is copied before the tab is moved from, and the tab is in the list before it becomes
    // the selection.
    auto id = tab.id;
    tabs_.push_back(std::move(tab));
    observers.notify();
    setSelectedTabID(id);
}

void Navigation::moveTab(const UUID& id, const UUID& targetID)
{
    assertOnMain();
    auto i = index(id);
    if (!i) return;
    auto j = index(targetID);
    if (!j || *i == *j) return;
    Tab moving = std::move(tabs_[*i]);
    tabs_.erase(tabs_.begin() + std::ptrdiff_t(*i));
    observers.notify();
    tabs_.insert(tabs_.begin() + std::ptrdiff_t(*j), std::move(moving));
    observers.notify();
}

void Navigation::removeTab(const UUID& id)
{
    assertOnMain();
    auto i = index(id);
    if (!i) return;
    tabs_.erase(tabs_.begin() + std::ptrdiff_t(*i));
    observers.notify();
    if (selectedTabID_ == id) {
        // The tab that slid into the gap is selected, or the new last one: removing index 2 of 3
        // gives min(2, 1) = 1. The empty case comes first because `size() - 1` would wrap around.
        if (tabs_.empty()) setSelectedTabID(std::nullopt);
        else setSelectedTabID(tabs_[std::min(*i, tabs_.size() - 1)].id);
    }
}

} // namespace korvel
