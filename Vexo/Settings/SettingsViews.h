#pragma once
// The settings screen's own views: the pane toolbar, the failure notice, the configuration file
// row, the four panes, the paired machines list and the profile dialogs. They show what they are
// given and call the actions they are given; the screen (SettingsScreen) fills them.

#include "Vexo/Configuration/Theme.h"
#include "Vexo/Files/ProfileSummary.h"
#include "Vexo/Remote/PairedMac.h"
#include "Vexo/Settings/SettingsEditor.h"
#include "Vexo/Workspace/Sidebar.h"

#include "Platform/UI/Views.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

// The order the screen shows them in.
inline constexpr SettingsPane shownPanes[] = {SettingsPane::appearance, SettingsPane::terminal, SettingsPane::profiles,
                                              SettingsPane::advanced};

struct SettingsToolbarItem {
    SettingsPane id;
    std::string title;
    std::string symbol;
};
// The strip that chooses a pane; it never changes the selection itself.
ui::View SettingsToolbar(std::string title, std::vector<SettingsToolbarItem> items, std::optional<SettingsPane> selection,
                         std::function<void(SettingsPane)> onSelect);

// The error notice over the panes: the failed setting's name and why, with open and dismiss.
ui::View SettingsNotice(std::string title, std::string message, std::function<void()> onOpenInEditor,
                        std::function<void()> onDismiss);

// Where the configuration file is, where a link leads, whether it exists; reveal and open.
struct ConfigurationFileRowModel {
    std::string path;
    std::optional<std::string> target;
    bool exists = false;
    std::function<void()> onShowInFinder;
    std::function<void()> onOpenInEditor;
};
ui::View ConfigurationFileRow(const ConfigurationFileRowModel& row);

// The appearance pane and its font row.
ui::View AppearancePane(const SettingsEditor& editor, std::vector<std::string> families,
                        std::function<bool(const std::string&)> isInstalled);
ui::View FontRow(const SettingsEditor& editor, std::vector<std::string> families, std::function<bool(const std::string&)> isInstalled);
// The default terminal family of a configured theme.
std::string defaultFontFamily(Configuration::ThemeName theme);

// The terminal pane. Its choose button asks `chooseFile` for any program; without a chooser it
// offers `shells`, the shells of /etc/shells.
ui::View TerminalPane(const SettingsEditor& editor, std::string loginShell, std::function<bool(const std::string&)> isExecutable,
                      std::vector<std::string> shells,
                      std::function<void(std::function<void(std::string)>)> chooseFile = {});

// The advanced pane with the paired machines list. `forgetFailure` names a machine that could not
// be forgotten.
struct AdvancedPaneModel {
    ConfigurationFileRowModel configurationFile;
    std::string version;
    std::string displayName;
    std::vector<PairedMac> pairedMacs;
    std::function<void(const PairedMac&)> onRemovePairedMac;
    std::optional<std::string> forgetFailure;
};
ui::View AdvancedPane(const SettingsEditor& editor, const AdvancedPaneModel& model);
ui::View PairedMacList(std::vector<PairedMac> macs, std::function<void(const PairedMac&)> onRemove,
                       std::optional<std::string> forgetFailure = std::nullopt);

// The profiles pane.
struct ProfilesPaneModel {
    std::vector<ProfileSummary> profiles;
    std::function<int(const std::string&)> openTabCount;
    std::string folderPath;
    std::function<void(const std::string&)> onRename;
    std::function<void(const std::string&)> onDelete;
    std::function<void()> onShowInFinder;
};
ui::View ProfilesPane(const ProfilesPaneModel& model);
std::string profileCaption(const ProfileSummary& profile, int openTabs);

// The rename and delete dialogs of a profile.
ui::View ProfileDeleteDialog(std::string name, std::function<void()> onDelete, std::function<void()> onCancel);
ui::View ProfileRenameDialog(std::string name, std::vector<std::string> takenNames, std::function<void(std::string)> onRename,
                             std::function<void()> onCancel);
// Whether `newName` may replace `name`: changed, valid, and not another profile's name in any case.
bool canRenameProfile(const std::string& name, const std::string& newName, const std::vector<std::string>& takenNames);
bool isProfileRenameTaken(const std::string& name, const std::string& newName, const std::vector<std::string>& takenNames);

} // namespace korvel
