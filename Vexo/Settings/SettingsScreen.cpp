/*
 * Turns the workspace into the views of the settings window and carries the user's edits back to
 * it. view() takes an editor snapshot and builds the pane models from current state; callbacks
 * that need the screen reach it through weak pointers, and the state changes they cause end in
 * invalidate(), which asks the host to draw again. Edits of the file go through change() into a
 * queue that one runChanges task empties, and finished() turns each outcome into a notice or
 * clears it. Create the screen with make(), because observing and the tasks need a shared owner to
 * take weak pointers from.
 */
#include "Vexo/Settings/SettingsScreen.h"

#include "Vexo/Configuration/ConfigurationEditing.h"
#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/Dialog.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ScreenEffects.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Remote/PairedMac.h"
#include "Vexo/Settings/SettingsControls.h"

#include "Resources/Localized.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/Executors.h"

#include <algorithm>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

const Logger log{"SettingsScreen"};

using Key = Configuration::Key;

std::string noticeMessage(SettingsScreen::Failure::Reason reason)
{
    using Reason = SettingsScreen::Failure::Reason;
    switch (reason) {
    case Reason::notPermitted: return localized("settings.notice.notPermitted");
    case Reason::readOnly: return localized("settings.notice.readOnly");
    case Reason::writing: return localized("settings.notice.writing");
    case Reason::noFile: return localized("settings.notice.noFile");
    case Reason::invalidValue: return localized("settings.notice.invalidValue");
    }
    // Reached just by a value outside the enumerators. With no default in the switch, a compiler
    // that checks enum switches can point out a reason added without a message.
    return localized("settings.notice.writing");
}

// Runs a workspace operation that keeps the workspace alive until it ends (the operation's own
// frame only holds a plain pointer to it).
void spawnKeeping(std::shared_ptr<Workspace> workspace, asio::awaitable<void> (Workspace::*operation)(), std::string name)
{
    // The lambda captures nothing and takes what it needs as parameters, because a coroutine
    // copies its parameters into its own frame. Captures would stay in the temporary lambda
    // object, which is gone before the task resumes.
    spawnTask(mainExecutor(),
              [](std::shared_ptr<Workspace> workspace, asio::awaitable<void> (Workspace::*operation)()) -> asio::awaitable<void> {
                  co_await ((*workspace).*operation)();
              }(std::move(workspace), operation),
              std::move(name));
}

} // namespace

std::vector<std::string> listedShells(const std::string& file)
{
    // A file that cannot be opened makes the first getline fail, so the result is an empty list
    // and no error. Otherwise the shells keep the order of the file.
    std::vector<std::string> shells;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        // The line " /bin/zsh" followed by a carriage return has lost its end by now and loses its
        // leading space below, giving "/bin/zsh". A blank line has become empty, finds no start
        // and is skipped, so front() has a character to read.
        auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        // One test drops comments, which begin with "#", and relative paths alike.
        if (line.front() != '/') continue;
        if (std::find(shells.begin(), shells.end(), line) == shells.end()) shells.push_back(line);
    }
    return shells;
}

bool isExecutableFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a program counts as the program. The regular file
    // test is needed because directories usually carry the execute permission too, where it means
    // they may be entered. A path that does not exist fails at the first test.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::shared_ptr<SettingsScreen> SettingsScreen::make(std::shared_ptr<Workspace> workspace, Hosting hosting)
{
    auto screen = std::make_shared<SettingsScreen>(std::move(workspace), std::move(hosting));
    // The workspace's observers get a weak pointer, so that observing does not keep the screen
    // alive. This cannot be done in the constructor: no shared owner exists until make_shared
    // returns. The token is kept in observing_ for as long as the screen lives.
    std::weak_ptr<SettingsScreen> weak = screen;
    screen->observing_ = screen->workspace_->observers.observe([weak] {
        if (auto self = weak.lock()) self->invalidate();
    });
    return screen;
}

SettingsScreen::SettingsScreen(std::shared_ptr<Workspace> workspace, Hosting hosting)
    : workspace_(std::move(workspace)), hosting_(std::move(hosting))
{
}

SettingsScreen::~SettingsScreen()
{
    // The font task holds the screen weakly and would drop a late result anyway; cancelling ends a
    // load nobody waits for. The task that writes changes is left running on purpose, so that
    // edits already queued still reach the file.
    familiesTask_.cancel();
}

void SettingsScreen::invalidate()
{
    if (hosting_.invalidate) hosting_.invalidate();
}

SettingsPane SettingsScreen::pane() const
{
    // The selection has no member of its own and is read from the host at each call. A missing
    // service, nothing stored or a text that names no pane leads to the appearance pane.
    auto stored = hosting_.loadPane ? hosting_.loadPane() : std::nullopt;
    return stored ? settingsPane(*stored).value_or(SettingsPane::appearance) : SettingsPane::appearance;
}

void SettingsScreen::selectPane(SettingsPane pane)
{
    // Storing comes before the redraw, because the redraw asks pane(), which reads the stored text
    // back. In the other order a host that draws at once would show the old pane.
    if (hosting_.savePane) hosting_.savePane(std::string(rawText(pane)));
    if (pane == SettingsPane::advanced) loadPairedMacs();
    invalidate();
}

void SettingsScreen::appeared()
{
    // The view may appear more than once; the task handle keeps a second appearance from starting
    // another load.
    if (!familiesTask_) {
        std::weak_ptr<SettingsScreen> weak = weak_from_this();
        familiesTask_ = spawnTask(
            mainExecutor(),
            [](std::weak_ptr<SettingsScreen> weak) -> asio::awaitable<void> {
                // No strong pointer is held across this wait, so the screen can go away while the
                // fonts load. It is locked again afterwards, for just as long as the result is
                // stored.
                auto families = co_await Workspace::monospacedFontFamilies();
                if (auto self = weak.lock()) {
                    self->families_ = std::move(families);
                    self->invalidate();
                }
            }(weak),
            "Font families");
    }
    // selectPane loads the machines on a switch to the advanced pane, but a window that opens with
    // that pane already stored does not pass through there.
    if (pane() == SettingsPane::advanced) loadPairedMacs();
}

void SettingsScreen::loadPairedMacs()
{
    spawnKeeping(workspace_, &Workspace::loadPairedMacs, "Paired machines");
}

// Changes of the file.

SettingsEditor SettingsScreen::editor()
{
    std::weak_ptr<SettingsScreen> weak = weak_from_this();
    // The members are filled in the order they are declared: file settings, text, warnings, then
    // empty write and reset functions that are set below.
    SettingsEditor editor{workspace_->configuration, workspace_->configurationText, workspace_->warnings, {}, {}};
    // The edit handed to change is a function of the text it receives when its turn comes, not of
    // the copy in this editor. Two quick edits therefore build on each other instead of the second
    // undoing the first.
    editor.write = [weak](Key key, std::string value, std::string label) {
        if (auto self = weak.lock())
            self->change(std::move(label), [key, value](std::string_view text) { return setConfigurationValue(value, key, text); });
    };
    // A reset comes without a label from its row, so a failure notice names the key as the file
    // spells it.
    editor.reset = [weak](Key key) {
        if (auto self = weak.lock())
            self->change(std::string(rawValue(key)), [key](std::string_view text) { return resetConfigurationValue(key, text); });
    };
    return editor;
}

void SettingsScreen::change(std::string label, ConfigurationFile::Transform edit)
{
    // The change is queued first and a task started just when none is running. If a font edit is
    // followed at once by a colour edit, the first sets the flag and starts the task, and the
    // second is merely appended for the same task to find.
    changes_->waiting.push_back({std::move(label), std::move(edit)});
    if (changes_->isRunning) return;
    // Set here and not inside the task, since another change may be asked for before the task
    // first runs, and two tasks would then work on one queue.
    changes_->isRunning = true;
    spawnTask(mainExecutor(), runChanges(weak_from_this(), workspace_, changes_), "Settings change");
}

bool SettingsScreen::isChanging() const
{
    return changes_->isRunning;
}

// One change at a time, in the order they were asked for, so quick edits are all written.
asio::awaitable<void> SettingsScreen::runChanges(std::weak_ptr<SettingsScreen> screen, std::shared_ptr<Workspace> workspace,
                                                 std::shared_ptr<Changes> changes)
{
    while (!changes->waiting.empty()) {
        // Moved out and popped before the wait below, during which change() may append to the
        // queue. The edit then belongs to this coroutine's frame until it is written.
        auto next = std::move(changes->waiting.front());
        changes->waiting.pop_front();
        // Stays empty when the write succeeds, which finished() takes as the sign to clear an
        // older notice.
        std::optional<Failure::Reason> failure;
        // Tested for each change, so without a file the whole queue still drains, with noFile
        // reported for each entry.
        if (!workspace->configurationFile) {
            failure = Failure::Reason::noFile;
        } else {
            try {
                co_await workspace->editConfiguration(next.edit);
            } catch (const TypedError<ConfigurationFileError>& error) {
                // The typed errors have handlers ahead of the one for std::exception, so they keep
                // their precise reason. Other exceptions are logged, since the notice will just
                // say that writing failed.
                switch (error.code()) {
                case ConfigurationFileError::notPermitted: failure = Failure::Reason::notPermitted; break;
                case ConfigurationFileError::readOnly: failure = Failure::Reason::readOnly; break;
                case ConfigurationFileError::writing: failure = Failure::Reason::writing; break;
                }
            } catch (const TypedError<ConfigurationValueError>&) {
                failure = Failure::Reason::invalidValue;
            } catch (const std::exception& error) {
                log.error("Could not change the configuration file: {}", errorLogText(error));
                failure = Failure::Reason::writing;
            }
        }
        // Once the screen is gone the outcome has no one to show it to, but the loop goes on and
        // writes what is left.
        if (auto self = screen.lock()) self->finished(next.label, failure);
    }
    // There is no suspension between finding the queue empty and clearing the flag. A change asked
    // for on the main thread is thus either seen by the loop or finds the flag down and starts a
    // new task.
    changes->isRunning = false;
}

void SettingsScreen::finished(const std::string& label, std::optional<Failure::Reason> failure)
{
    // A later failure replaces an earlier one, and a success clears it: a notice of another
    // setting's failure would still say the file cannot be written when it just was.
    if (failure) failure_ = Failure{label, *failure};
    else failure_.reset();
    invalidate();
}

void SettingsScreen::dismissFailure()
{
    failure_.reset();
    invalidate();
}

// Profiles and paired machines.

void SettingsScreen::setProfileDialog(std::optional<ProfileDialog> dialog)
{
    profileDialog_ = std::move(dialog);
    invalidate();
}

void SettingsScreen::renameProfile(std::string from, std::string to)
{
    // The coroutine owns the workspace pointer and both names, so the rename can finish without
    // the screen, and the names stay valid while it waits. The member pointer tells the shared
    // runner which flag to raise on failure.
    runProfileOperation(
        [](std::shared_ptr<Workspace> workspace, std::string from, std::string to) -> asio::awaitable<bool> {
            co_return co_await workspace->renameProfile(from, to);
        }(workspace_, std::move(from), std::move(to)),
        &SettingsScreen::failedToRename_);
}

void SettingsScreen::deleteProfile(std::string name)
{
    runProfileOperation(
        [](std::shared_ptr<Workspace> workspace, std::string name) -> asio::awaitable<bool> {
            co_return co_await workspace->deleteProfile(name);
        }(workspace_, std::move(name)),
        &SettingsScreen::failedToDelete_);
}

// One profile operation at a time; success closes the dialog, failure raises its alert.
void SettingsScreen::runProfileOperation(asio::awaitable<bool> operation, bool SettingsScreen::*failed)
{
    // A second request is dropped, not queued. Its coroutine was created but does no work, because
    // an asio awaitable does not begin until it is awaited.
    if (isWritingProfile_) return;
    isWritingProfile_ = true;
    spawnTask(mainExecutor(),
              [](std::weak_ptr<SettingsScreen> weak, asio::awaitable<bool> operation, bool SettingsScreen::*failed) -> asio::awaitable<void> {
                  bool succeeded = co_await std::move(operation);
                  auto self = weak.lock();
                  // The operation itself is complete at this point; what is skipped for a closed
                  // screen is the update of its dialog and flags.
                  if (!self) co_return;
                  self->isWritingProfile_ = false;
                  // After a failure the dialog stays open under the alert, so the user can try
                  // again once the alert is dismissed.
                  if (succeeded) self->profileDialog_.reset();
                  else (*self).*failed = true;
                  self->invalidate();
              }(weak_from_this(), std::move(operation), failed),
              "Profile change");
}

void SettingsScreen::dismissProfileFailure()
{
    // Both flags go together, as the one alert they raise serves for either of them. The dialog is
    // left as it is.
    failedToDelete_ = failedToRename_ = false;
    invalidate();
}

void SettingsScreen::removePairedMac(const PairedMac& mac)
{
    // The machine is copied into the coroutine, because the caller's reference need not last
    // through the wait and both its id and its name are used afterwards.
    spawnTask(mainExecutor(),
              [](std::weak_ptr<SettingsScreen> weak, std::shared_ptr<Workspace> workspace, PairedMac mac) -> asio::awaitable<void> {
                  // This call's outcome is read from the workspace's list below. If the machine is
                  // still there, its name goes into forgetFailure_ for the advanced pane; if not,
                  // an earlier failure is cleared.
                  co_await workspace->forgetPairedMac(mac.id);
                  auto self = weak.lock();
                  if (!self) co_return;
                  // The list is read again after the removal: a machine still listed kept its secret.
                  bool kept = std::any_of(workspace->pairedMacs.begin(), workspace->pairedMacs.end(),
                                          [&](const PairedMac& listed) { return listed.id == mac.id; });
                  if (kept) self->forgetFailure_ = mac.name;
                  else self->forgetFailure_.reset();
                  self->invalidate();
              }(weak_from_this(), workspace_, mac),
              "Forget paired machine");
}

// Views.

ConfigurationFileRowModel SettingsScreen::configurationFileRow()
{
    ConfigurationFileRowModel row;
    auto file = workspace_->configurationFile;
    row.path = file ? workspace_->abbreviatingHome(file->path().string()) : std::string();
    row.target = workspace_->configurationLinkTarget();
    // Separate from the path, which may be known while there is no text of the file. In that case
    // the row has a path to show but exists is false.
    row.exists = workspace_->configurationText.has_value();
    auto workspace = workspace_;
    auto reveal = hosting_.reveal;
    // The file and its text are looked up at the click, not when the row was built, so a file that
    // has appeared or vanished since is taken into account. Holding the workspace itself makes
    // this possible.
    row.onShowInFinder = [workspace, reveal] {
        if (workspace->configurationFile && workspace->configurationText && reveal) reveal(workspace->configurationFile->path().string());
    };
    row.onOpenInEditor = [workspace] { spawnKeeping(workspace, &Workspace::openConfigurationFile, "Open configuration"); };
    return row;
}

void SettingsScreen::measured(double toolbar, double pane)
{
    toolbarHeight_ = toolbar;
    paneHeight_ = pane;
    // The toolbar and the content report separately, and each caller passes the other's last
    // height along. With a toolbar of 50 and a content of 400 the sum is 450; if the content then
    // shrinks to 300, the host hears 350.
    double height = naturalHeight();
    // An unchanged sum is not reported again, so a redraw with the same layout does not make the
    // host resize. Before the first report the optional is empty and differs from any number, even
    // 0.
    if (reportedHeight_ == height) return;
    reportedHeight_ = height;
    if (hosting_.onNaturalHeightChange) hosting_.onNaturalHeightChange(height);
}

const std::vector<std::string>& SettingsScreen::shellChoices()
{
    // Read once per screen: every pane is rebuilt on each change of the workspace.
    if (!shells_) shells_ = hosting_.shells ? hosting_.shells() : std::vector<std::string>{};
    return *shells_;
}

ui::View SettingsScreen::panes(const SettingsEditor& editor, const Theme& theme)
{
    std::weak_ptr<SettingsScreen> weak = weak_from_this();
    auto workspace = workspace_;

    AdvancedPaneModel advanced;
    advanced.configurationFile = configurationFileRow();
    advanced.version = hosting_.version;
    advanced.displayName = hosting_.displayName;
    advanced.pairedMacs = workspace_->pairedMacs;
    advanced.onRemovePairedMac = [weak](const PairedMac& mac) {
        if (auto self = weak.lock()) self->removePairedMac(mac);
    };
    advanced.forgetFailure = forgetFailure_;

    ProfilesPaneModel profiles;
    profiles.profiles = workspace_->profiles;
    // Asks the workspace when the count is needed, where the profile list above is a copy from
    // this draw.
    profiles.openTabCount = [workspace](const std::string& name) { return workspace->openTabCount(name); };
    auto store = workspace_->profileStore;
    profiles.folderPath = store ? workspace_->abbreviatingHome(store->profilesFolder().string()) : std::string();
    profiles.onRename = [weak](const std::string& name) {
        if (auto self = weak.lock()) self->setProfileDialog(ProfileDialog{ProfileDialog::Kind::renaming, name});
    };
    profiles.onDelete = [weak](const std::string& name) {
        if (auto self = weak.lock()) self->setProfileDialog(ProfileDialog{ProfileDialog::Kind::deleting, name});
    };
    auto reveal = hosting_.reveal;
    profiles.onShowInFinder = [store, reveal] {
        if (!store) return;
        // The folder is created first so that there is something to show. If that fails, the error
        // is logged and the path is still handed to the host.
        try {
            store->createProfilesFolder();
        } catch (const std::exception& error) {
            log.info("Could not create the profiles folder: {}", errorLogText(error));
        }
        if (reveal) reveal(store->profilesFolder().string());
    };

    // Read before the loop, whose variable pane hides the method of the same name.
    auto selected = pane();
    std::vector<ui::View> stack;
    // Builds the hidden panes as well as the selected one and lays them over each other, so
    // switching changes how a pane is presented and not whether it exists.
    for (auto pane : shownPanes) {
        ui::View content;
        switch (pane) {
        case SettingsPane::appearance: content = AppearancePane(editor, families_, hosting_.isInstalled); break;
        case SettingsPane::terminal:
            content = TerminalPane(editor, loginShell(), hosting_.isExecutable,
                                   shellChoices(), hosting_.chooseFile);
            break;
        case SettingsPane::profiles: content = ProfilesPane(profiles); break;
        case SettingsPane::advanced: content = AdvancedPane(editor, advanced); break;
        }
        bool shown = pane == selected;
        // Each pane at its own height: the shown one sets the window's, so a shorter pane shrinks
        // it and no pane stretches to a taller hidden one; the hidden ones keep their state.
        content = content.fixedSize(false, true);
        if (!shown) content = content.frame(ui::FlexFrame().maxHeight(0).alignment(ui::Alignment::top()));
        // Zero opacity alone would just make a pane invisible. The other modifiers also keep a
        // hidden pane from taking clicks and input or being read out by assistive tools, and the
        // id ties it to the same pane across redraws.
        stack.push_back(content.opacity(shown ? 1 : 0)
                            .disabled(!shown)
                            .allowsHitTesting(shown)
                            .accessibilityHidden(!shown)
                            .id(std::string("settings.pane.") + std::string(rawText(pane))));
    }
    return ui::ZStack(stack, ui::Alignment::topLeading());
}

ui::View SettingsScreen::profileDialogView(const Theme& theme)
{
    if (!profileDialog_) return ui::View();
    std::weak_ptr<SettingsScreen> weak = weak_from_this();
    auto cancel = [weak] {
        if (auto self = weak.lock()) self->setProfileDialog(std::nullopt);
    };
    // Copied because the dialog's callbacks run later, when profileDialog_ may have been replaced
    // or cleared.
    auto name = profileDialog_->name;
    ui::View dialog;
    if (profileDialog_->kind == ProfileDialog::Kind::renaming) {
        dialog = ProfileRenameDialog(name, workspace_->profileNames(),
                                     [weak, name](std::string to) {
                                         if (auto self = weak.lock()) self->renameProfile(name, std::move(to));
                                     },
                                     cancel);
    } else {
        dialog = ProfileDeleteDialog(name, [weak, name] {
            if (auto self = weak.lock()) self->deleteProfile(name);
        }, cancel);
    }
    // With the name in the id, dialogs for two different profiles count as different views.
    dialog = dialog.id(std::string("settings.profileDialog.") + name);
    if (!failedToDelete_ && !failedToRename_) return dialog;
    // Closes the alert and not the dialog below it, unlike cancel above.
    auto dismiss = [weak] {
        if (auto self = weak.lock()) self->dismissProfileFailure();
    };
    ui::View alert = Dialog(localized(failedToRename_ ? "profile.renameFailed.title" : "profile.deleteFailed.title"), std::nullopt, false,
                            ui::HStack(ui::VerticalAlignment::center(), 8,
                                       {ui::Spacer(0), ui::Button(localized("settings.alert.ok"), dismiss)
                                                           .buttonStyle(DialogButtonStyle(theme, true, true))
                                                           .keyboardShortcut(ui::KeyCombo::of(ui::Key::returnKey))}));
    return ui::ZStack({dialog, alert});
}

ui::View SettingsScreen::view()
{
    std::weak_ptr<SettingsScreen> weak = weak_from_this();
    const Theme theme = workspace_->theme;
    // The this-> is needed: the new variable hides the method from its own initializer.
    auto editor = this->editor();
    bool classic = isClassicNamed(theme);

    std::vector<SettingsToolbarItem> items{
        {SettingsPane::appearance, localized("settings.pane.appearance"), "circle.lefthalf.filled"},
        {SettingsPane::terminal, localized("settings.pane.terminal"), "apple.terminal"},
        {SettingsPane::profiles, localized("settings.pane.profiles"), "rectangle.stack"},
        {SettingsPane::advanced, localized("settings.pane.advanced"), "slider.horizontal.3"},
    };
    ui::View toolbar = SettingsToolbar(localized("settings.title"), items, pane(), [weak](SettingsPane pane) {
                           if (auto self = weak.lock()) self->selectPane(pane);
                       })
                           // The window has no title bar of the window manager: it moves by its toolbar.
                           .contentShape(ui::Rectangle())
                           .windowDragArea()
                           .onFrameChange([weak](ui::Rect frame) {
                               // Replaces the toolbar's half of the height and passes the pane's
                               // half back unchanged; the content below does the reverse.
                               if (auto self = weak.lock()) self->measured(frame.height, self->paneHeight_);
                           });

    std::vector<ui::View> column;
    // The notice's button holds the workspace strongly, as opening the file does not need the
    // screen.
    auto workspace = workspace_;
    if (failure_) {
        column.push_back(SettingsNotice(localizedFormat("settings.notice.title ", failure_->label), noticeMessage(failure_->reason),
                                        [workspace] { spawnKeeping(workspace, &Workspace::openConfigurationFile, "Open configuration"); },
                                        [weak] {
                                            if (auto self = weak.lock()) self->dismissFailure();
                                        })
                             .id("settings.notice." + failure_->label));
    }
    column.push_back(panes(editor, theme));
    // The CRT test comes first and wins over classic. The sides get 10, 16 or 24 and the top 0, 16
    // or 8 for a CRT, classic or other theme. A CRT theme adds 8 around the whole window below, so
    // its content starts 18 from the side.
    double horizontal = theme.isCRT ? 10 : classic ? 16 : 24;
    double top = theme.isCRT ? 0 : classic ? 16 : 8;
    // The height is measured inside the scroll view and after the padding, so it is what the
    // content needs, margins included, and not the part that happens to be visible.
    ui::View content = ui::VStack(ui::HorizontalAlignment::leading(), 16, column)
                           .padding(ui::EdgeInsets{top, horizontal, 24, horizontal})
                           .frame(ui::FlexFrame().maxWidth(ui::infinity).alignment(ui::Alignment::leading()))
                           .onFrameChange([weak](ui::Rect frame) {
                               if (auto self = weak.lock()) self->measured(self->toolbarHeight_, frame.height);
                           });

    // The order of the modifiers matters. The column is 680 wide, its padding included, and is
    // placed at the top of a frame that fills the window. The dialogs are laid over it and the
    // screen effects over the dialogs, and the colours and environment values come last so that
    // they wrap the overlays too.
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {toolbar, ui::ScrollView(content)})
        .padding(theme.isCRT ? 8 : 0)
        .frame(680, std::nullopt)
        .frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(ui::Alignment::top()))
        .background(uiColor(theme.windowBackground))
        .overlay(profileDialogView(theme))
        .overlay(ScreenEffects(theme))
        .foreground(uiColor(readableColour(theme.terminalText, theme.windowBackground, theme)))
        .environment<ui::FieldColorsKey>(fieldColors(theme, theme.surface))
        .environment<ui::FocusMarkKey>(focusMark(theme, theme.windowBackground))
        .environment<ThemeKey>(theme)
        .onAppear([weak] {
            if (auto self = weak.lock()) self->appeared();
        });
}

} // namespace korvel
