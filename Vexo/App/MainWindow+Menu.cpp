#include "Vexo/App/MainWindow.h"

#include "Platform/Qt/MenuBar.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>

namespace korvel {

namespace {

// Edit commands go to the focused view of this window: the terminal, or a text field or view.
// A command for the focused view: a terminal, a text field (by its slot's name) or the window's
// views (a selected text, say).
void sendToFocus(QWidget* window, void (TerminalView::*terminalCommand)(), const char* textCommand,
                 void (*viewsCommand)(ui::ViewHost&) = nullptr)
{
    QWidget* focus = QApplication::focusWidget();
    if (!window || !focus || focus->window() != window) return;
    if (auto* view = dynamic_cast<TerminalView*>(focus)) {
        (view->*terminalCommand)();
        return;
    }
    if (auto* views = dynamic_cast<qt::ViewHostWidget*>(focus)) {
        if (viewsCommand) viewsCommand(views->host());
        return;
    }
    if (textCommand) QMetaObject::invokeMethod(focus, textCommand);
}

asio::awaitable<void> printSelectedTab(std::weak_ptr<Workspace> weakWorkspace, QPointer<QWidget> window,
                                       std::function<void(const qt::PlainTextPrint&)> printer)
{
    auto workspace = weakWorkspace.lock();
    if (!workspace) co_return;
    auto reading = workspace->printableText();
    auto text = co_await std::move(reading);
    if (!text || !window || !printer) {
        QApplication::beep();
        co_return;
    }
    // Black on white at 9 points in the terminal's family, whatever the look and its font size.
    printer(qt::PlainTextPrint{*text, workspace->theme.terminalFont.family, 9});
}

} // namespace

WindowMenuCommands MainWindow::menuCommands()
{
    WindowMenuCommands menu;
    menu.commands = commands.get();
    menu.edit.copy = [this] { sendToFocus(window_, &TerminalView::copy, "copy", [](ui::ViewHost& views) { views.copySelectedText(); }); };
    menu.edit.paste = [this] { sendToFocus(window_, &TerminalView::paste, "paste"); };
    menu.edit.selectAll = [this] { sendToFocus(window_, &TerminalView::selectAll, "selectAll"); };
    menu.edit.jumpToPreviousCommand = [this] { sendToFocus(window_, &TerminalView::jumpToPreviousCommand, nullptr); };
    menu.edit.jumpToNextCommand = [this] { sendToFocus(window_, &TerminalView::jumpToNextCommand, nullptr); };
    menu.closeWindow = [this] { closeRequested(); };
    menu.minimize = [this] {
        if (window_) window_->showMinimized();
    };
    menu.isBusy = [this] { return hasSheet(); };
    return menu;
}

void MainWindow::installMenuTitles()
{
    // The titles are all the bar needs for its height; the menus come when the launch completes.
    AppCommands app;
    app.displayName = QGuiApplication::applicationDisplayName().toStdString();
    auto menus = makeMainMenu(app, WindowMenuCommands{});
    for (auto& menu : menus)
        menu.items.clear();
    auto* bar = new qt::MenuBar([menus] { return menus; }, window_);
    window_->layout()->setMenuBar(bar);
    applyMenuBarLook();
}

void MainWindow::installMenuBar(AppCommands app)
{
    if (!window_) return;
    if (auto* old = window_->findChild<qt::MenuBar*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    auto* bar = new qt::MenuBar([this, app = std::move(app)] { return makeMainMenu(app, menuCommands()); }, window_);
    window_->layout()->setMenuBar(bar);
    // A shortcut works by its item's state: the items follow the models as they change, not only
    // when a menu opens (Find Next right after a find, say).
    QPointer<qt::MenuBar> guarded(bar);
    auto follow = [guarded] {
        if (guarded) guarded->refresh();
    };
    menuNavigationToken_ = navigation->observers.observe(follow);
    menuWorkspaceToken_ = workspace->observers.observe(follow);
    applyMenuBarLook();
}

void MainWindow::connectWorkspace()
{
    // Each hook is dropped with the controller (see the destructor); none outlives it.
    workspace->ask = [this](CloseQuestion question) { return askToClose(std::move(question)); };
    workspace->confirmTrash = [this](std::string name) { return confirmTrash(std::move(name)); };
    workspace->reportTrashFailure = [this](std::string name, std::string reason) {
        return reportTrashFailure(std::move(name), std::move(reason));
    };
    printer = [this](const qt::PlainTextPrint& print) {
        if (window_) qt::showPrintDialog(window_, print);
    };
    commands->beep = [] { QApplication::beep(); };
    commands->showStartFailure = [this] { showStartFailure(); };
    commands->printTab = [this] { spawnTask(mainExecutor(), printSelectedTab(workspace, window_, printer), "Print"); };
}

} // namespace korvel
