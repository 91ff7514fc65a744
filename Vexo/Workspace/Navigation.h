#pragma once

#include "Vexo/Git/GitPanel.h"
#include "Vexo/Workspace/Observers.h"
#include "Vexo/Workspace/Sidebar.h"
#include "Vexo/Workspace/Tab.h"
#include "Platform/Runtime/UUID.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// A pending yes/no question shown inside a window.
struct Question {
    UUID id = UUID::make();
    std::string title;
    std::string message;
    std::string confirmTitle;
    std::string cancelTitle;
    std::function<void(bool)> answer;
    // Whether Return answers yes; a question whose yes is risky sets false so that Return says no.
    bool confirmIsDefault = true;
};

// What a window shows: its tabs in order, the selection, the find bar and overlay flags, and the
// one pending question. Main thread only; every write of a different value notifies observers
// (a question notifies on every write: it has no equality).
class Navigation {
public:
    Navigation();

    Observers observers;

    const std::vector<Tab>& tabs() const { return tabs_; }
    const std::optional<UUID>& selectedTabID() const { return selectedTabID_; }
    bool isDebugOverlayShown() const { return isDebugOverlayShown_; }
    bool isSearchShown() const { return isSearchShown_; }
    const std::optional<UUID>& renamingTabID() const { return renamingTabID_; }
    int searchFocusRequests() const { return searchFocusRequests_; }
    bool isFullScreen() const { return isFullScreen_; }
    bool areTrafficLightsShown() const { return areTrafficLightsShown_; }
    const std::optional<Question>& question() const { return question_; }
    bool isRemoteTabDialogShown() const { return isRemoteTabDialogShown_; }

    void setTabs(std::vector<Tab> tabs);
    void setSelectedTabID(std::optional<UUID> id);
    void setDebugOverlayShown(bool shown);
    void setSearchShown(bool shown);
    void setRenamingTabID(std::optional<UUID> id);
    void setFullScreen(bool value);
    void setTrafficLightsShown(bool value);
    void setQuestion(std::optional<Question> question);
    void setRemoteTabDialogShown(bool shown);

    // Edits the tab with that id in place; notifies only when the edit changed it. False when no
    // tab has the id.
    bool updateTab(const UUID& id, const std::function<void(Tab&)>& edit);
    const Tab* tab(const UUID& id) const;
    std::optional<size_t> index(const UUID& id) const;

    std::optional<Tab> selectedTab() const;
    // The selected tab in place, without a copy: valid until the tabs change.
    const Tab* selected() const;
    void setSidebar(Sidebar sidebar);
    void setGitPanel(GitPanel panel);
    void beginRenaming(const UUID& id);
    void selectTab(int index);
    void selectAdjacentTab(int offset);
    void ask(Question question);
    void answer(bool confirmed, const UUID& questionID);
    void showSearch();
    std::vector<UUID> otherTabIDs(const UUID& id) const;
    std::vector<UUID> tabIDsAfter(const UUID& id) const;
    void append(Tab tab);
    void moveTab(const UUID& id, const UUID& targetID);
    void removeTab(const UUID& id);

private:
    std::vector<Tab> tabs_;
    std::optional<UUID> selectedTabID_;
    bool isDebugOverlayShown_ = false;
    bool isSearchShown_ = false;
    std::optional<UUID> renamingTabID_;
    int searchFocusRequests_ = 0;
    bool isFullScreen_ = false;
    bool areTrafficLightsShown_ = false;
    std::optional<Question> question_;
    bool isRemoteTabDialogShown_ = false;
};

} // namespace korvel
