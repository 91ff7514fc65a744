#pragma once

#include "Vexo/Configuration/ConfigurationFile.h"
#include "Vexo/Settings/SettingsEditor.h"
#include "Vexo/Settings/SettingsViews.h"
#include "Vexo/Workspace/Workspace.h"

#include "Platform/Runtime/Task.h"
#include "Platform/UI/Views.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The root view of the settings window: the pane toolbar over a scrolling column of the failure
// notice and the four panes, and the profile dialogs over it all. It turns the window's workspace
// into what the panes need, runs their writes against the configuration file one after another,
// and reports the height its content needs. Main thread only; the window makes a fresh one each
// time it closes.
class SettingsScreen : public std::enable_shared_from_this<SettingsScreen> {
public:
    // What the window hosting the screen provides. Unset services read as absent.
    struct Hosting {
        // Asks the host to build the screen again.
        std::function<void()> invalidate;
        std::function<void(double)> onNaturalHeightChange;
        // The stored pane text ("settingsPane") and storing it.
        std::function<std::optional<std::string>()> loadPane;
        std::function<void(const std::string&)> savePane;
        // Shows an item in the file manager.
        std::function<void(const std::string&)> reveal;
        std::function<bool(const std::string&)> isInstalled;
        std::function<bool(const std::string&)> isExecutable;
        std::function<std::vector<std::string>()> shells;
        // Asks the desktop's file chooser for one file (any program may be the shell); calls back
        // with its path when one is chosen, not when the chooser is cancelled.
        std::function<void(std::function<void(std::string)>)> chooseFile;
        std::string version;
        std::string displayName;
    };

    // Why a change of the file was not made.
    struct Failure {
        enum class Reason { notPermitted, readOnly, writing, noFile, invalidValue };
        std::string label;
        Reason reason = Reason::writing;
        bool operator==(const Failure&) const = default;
    };

    struct ProfileDialog {
        enum class Kind { deleting, renaming };
        Kind kind = Kind::renaming;
        std::string name;
        bool operator==(const ProfileDialog&) const = default;
    };

    static std::shared_ptr<SettingsScreen> make(std::shared_ptr<Workspace> workspace, Hosting hosting);
    SettingsScreen(std::shared_ptr<Workspace> workspace, Hosting hosting);
    ~SettingsScreen();

    ui::View view();
    SettingsEditor editor();

    SettingsPane pane() const;
    void selectPane(SettingsPane pane);

    // The last change's failure, until a later change succeeds or the notice is dismissed: the
    // notice speaks of the file as it is now.
    const std::optional<Failure>& failure() const { return failure_; }
    void dismissFailure();
    // Whether changes are still waiting or being written.
    bool isChanging() const;

    const std::vector<std::string>& families() const { return families_; }
    // Loads the font families and, on the advanced pane, the paired machines.
    void appeared();

    const std::optional<ProfileDialog>& profileDialog() const { return profileDialog_; }
    void setProfileDialog(std::optional<ProfileDialog> dialog);
    bool isWritingProfile() const { return isWritingProfile_; }
    bool failedToDeleteProfile() const { return failedToDelete_; }
    bool failedToRenameProfile() const { return failedToRename_; }
    void renameProfile(std::string from, std::string to);
    void deleteProfile(std::string name);
    void dismissProfileFailure();

    void removePairedMac(const PairedMac& mac);
    const std::optional<std::string>& forgetFailure() const { return forgetFailure_; }

    double naturalHeight() const { return toolbarHeight_ + paneHeight_; }

private:
    struct Change {
        std::string label;
        ConfigurationFile::Transform edit;
    };
    // Shared with the task that writes them, which goes on after the screen is gone.
    struct Changes {
        std::deque<Change> waiting;
        bool isRunning = false;
    };

    void change(std::string label, ConfigurationFile::Transform edit);
    static asio::awaitable<void> runChanges(std::weak_ptr<SettingsScreen> screen, std::shared_ptr<Workspace> workspace,
                                            std::shared_ptr<Changes> changes);
    void finished(const std::string& label, std::optional<Failure::Reason> failure);
    void invalidate();
    void measured(double toolbar, double pane);
    void loadPairedMacs();
    void runProfileOperation(asio::awaitable<bool> operation, bool SettingsScreen::*failed);
    ui::View panes(const SettingsEditor& editor, const Theme& theme);
    ui::View profileDialogView(const Theme& theme);
    ConfigurationFileRowModel configurationFileRow();

    std::shared_ptr<Workspace> workspace_;
    Hosting hosting_;
    Observers::Token observing_;
    std::shared_ptr<Changes> changes_ = std::make_shared<Changes>();
    std::optional<Failure> failure_;
    std::vector<std::string> families_;
    std::optional<std::vector<std::string>> shells_;
    const std::vector<std::string>& shellChoices();
    Task familiesTask_;
    double toolbarHeight_ = 0, paneHeight_ = 0;
    std::optional<double> reportedHeight_;
    std::optional<ProfileDialog> profileDialog_;
    bool isWritingProfile_ = false;
    bool failedToDelete_ = false;
    bool failedToRename_ = false;
    std::optional<std::string> forgetFailure_;
};

// The shells of a shells file (/etc/shells): absolute paths, comments and blank lines left out,
// each once.
std::vector<std::string> listedShells(const std::string& file = "/etc/shells");
// A regular file the user may run.
bool isExecutableFile(const std::string& path);

} // namespace korvel
