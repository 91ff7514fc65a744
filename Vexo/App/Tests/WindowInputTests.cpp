// The window as the user meets it: keys and clicks on the real widgets of a launched window, and
// the requests of later starts of the program.
#include "Vexo/App/Tests/LaunchedApp.h"

#include "Platform/Qt/DesktopAppearance.h"
#include "Platform/Runtime/Executors.h"
#include "Platform/Runtime/Task.h"
#include "Vexo/App/InstanceRequest.h"
#include "Vexo/App/MainWindow.h"
#include "Vexo/Remote/RemoteHost.h"
#include "Vexo/Remote/RemoteTabListener.h"
#include "Vexo/Remote/Tests/SshServer.h"
#include "Vexo/Remote/Tests/TestWindow.h"
#include "Vexo/TerminalView/TerminalView.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel {
namespace {

using namespace apptest;

// The widgets of a kind inside `root` (these classes have no meta-object of their own).
template<class T>
std::vector<T*> widgetsIn(QWidget* root)
{
    std::vector<T*> found;
    for (auto* child : root->findChildren<QWidget*>())
        if (auto* widget = dynamic_cast<T*>(child)) found.push_back(widget);
    return found;
}

// The window's hosted views (the window screen).
qt::ViewHostWidget* screenHost(MainWindow& w)
{
    for (auto* host : widgetsIn<qt::ViewHostWidget>(w.window()))
        if (!dynamic_cast<TerminalView*>(host->parentWidget())) return host;
    return nullptr;
}

TerminalView* terminalOf(MainWindow& w)
{
    for (auto* view : widgetsIn<TerminalView>(w.window()))
        if (view->isVisible()) return view;
    return nullptr;
}

// Writes a look into the configuration file; true once the window follows it.
bool followsLook(MainWindow& w, test::TempFolder& home, const std::string& theme, const std::string& appearance)
{
    home.write(".config/korvel/config", "theme = " + theme + "\nappearance = " + appearance + "\n");
    const bool dark = appearance == "dark";
    return waitFor([&] {
        return (w.workspace->theme.appearance == Theme::Appearance::dark) == dark
            && w.workspace->configuration.theme == *fromRawValue<Configuration::ThemeName>(theme);
    });
}

// The window's screen of views and its terminal.
struct WindowParts {
    qt::ViewHostWidget* host;
    TerminalView* terminal;
};
WindowParts partsOf(MainWindow& w)
{
    return {screenHost(w), terminalOf(w)};
}

QAction* menuAction(QWidget* window, const std::string& title)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text().toStdString().starts_with(title)) return action;
    return nullptr;
}

TEST_F(Launched, FindNextAndPreviousWorkByTheirShortcutsAsSoonAsAFindHasMatches)
{
    MainWindow& w = window();
    run(w, "for i in 1 2 3; do echo needle-$i; done; : > " + home / "printed");
    ASSERT_TRUE(waitFor([&] { return fs::exists(home.path / "printed"); }));
    press(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "needle-");
    // The search follows each key: "n", "ne" and the rest find more or other text. The whole
    // query's four matches (the command line and the three lines it printed) are the ones to step
    // through.
    auto selected = [&] { return w.workspace->searchResult ? w.workspace->searchResult->selectedMatch : std::nullopt; };
    ASSERT_TRUE(waitFor([&] { return w.workspace->searchResult && w.workspace->searchResult->matchCount == 4 && selected(); }))
        << (w.workspace->searchResult ? w.workspace->searchResult->matchCount : -1);
    const int first = *selected();
    // No menu has been opened since the find started: the items follow the matches by themselves.
    QAction* next = menuAction(w.window(), localized("menu.edit.findNext"));
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->isEnabled());
    press(w, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return selected() && selected() != first; }));
    press(w, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return selected() == first; }));

    // Closing the find disables them again at once: the key goes on to the focused view.
    press(w, Qt::Key_Escape, Qt::NoModifier);
    ASSERT_TRUE(waitFor([&] { return !w.navigation->isSearchShown(); }));
    // Found again: the menus may have been built anew meanwhile.
    next = menuAction(w.window(), localized("menu.edit.findNext"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(next->isEnabled());
}

TEST_F(Launched, AClickOverTheTerminalClosesTheHistorySearchAndReachesNothingBeneath)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    QAction* search = menuAction(w.window(), localized("menu.edit.searchHistory"));
    ASSERT_NE(search, nullptr);
    search->trigger();
    ASSERT_TRUE(waitFor([&] { return w.workspace->historySearch.has_value(); }));
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));

    // Near the bottom of the terminal, well below the panel.
    struct Presses : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseButtonPress) ++count;
            return false;
        }
    } presses;
    terminal->installEventFilter(&presses);
    const QPoint below = terminal->mapTo(w.window(), QPoint(terminal->width() / 2, terminal->height() - 20));
    clickAt(w.window(), below);
    EXPECT_TRUE(waitFor([&] { return !w.workspace->historySearch.has_value(); }));
    EXPECT_EQ(presses.count, 0);
    terminal->removeEventFilter(&presses);
}

TEST_F(Launched, EscapeCancelsTheRemoteTabDialogWhileItConnects)
{
    // A server that takes the connection and never answers: ssh waits for its greeting.
    struct Silent {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ~Silent() { ::close(fd); }
    } silent;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent.fd, 4), 0);
    ASSERT_EQ(::getsockname(silent.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    MainWindow& w = window();
    QAction* open = menuAction(w.window(), localized("menu.shell.newRemoteTab"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    const std::string destination = "ssh://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(destination));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Connecting: the dialog says so and its host field is disabled.
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(waitFor([&] { return host->host().find(localizedFormat("remoteTab.connecting ", destination)) != nullptr; }));

    press(w, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown(); }, 3s));
    EXPECT_EQ(w.navigation->tabs().size(), 1u);
}

// Opened from the Open button that Tab reached, a failed attempt gives the keyboard back to the
// host field: the button it was on is disabled and built again while connecting.
TEST_F(Launched, AFailedRemoteTabOpenedFromItsButtonLeavesTheKeyboardInTheHostField)
{
    // A port on this machine that nothing listens on: ssh fails at once.
    sockaddr_in address{};
    {
        struct Closed {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ~Closed() { ::close(fd); }
        } closed;
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(closed.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(closed.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    }
    const std::string destination = "ssh://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto failed = localizedFormat("remoteTab.failed.hostUnreachable ", RemoteHost::make(destination)->hostName());
    MainWindow& w = window();
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    QAction* open = menuAction(w.window(), localized("menu.shell.newRemoteTab"));
    ASSERT_NE(open, nullptr);
    for (const auto key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Space");
        open->trigger();
        ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(destination));
        auto onOpenButton = [&] {
            const ui::Element* focused = host->host().focusedElement();
            for (const ui::Element* x = host->host().find(localized("remoteTab.open")); x && focused; x = x->parent)
                if (x == focused) return true;
            return false;
        };
        for (int i = 0; i < 4 && !onOpenButton(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(onOpenButton());
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(waitFor([&] { return host->host().find(failed) != nullptr; }, 10s));
        // The field, enabled again, has the keyboard: the next key goes into it.
        QLineEdit* field = nullptr;
        EXPECT_TRUE(waitFor([&] {
            field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return field && field->isEnabled() && field->isVisible();
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        QTest::keyClicks(QApplication::focusWidget(), "W");
        // The host is selected for a new one, or the caret is at its end.
        const std::string text = field ? field->text().toStdString() : "";
        EXPECT_TRUE(text == "W" || text == destination + "W") << text;
        EXPECT_EQ(w.navigation->tabs().size(), 1u);
        press(w, Qt::Key_Escape, Qt::NoModifier);
        ASSERT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown(); }));
    }
}

// A dropped remote tab: what is typed after pressing Reconnect, while it connects again, reaches
// the shell once the tab is back.
TEST_F(Launched, KeysTypedWhileARemoteTabReconnectsReachItsShell)
{
    // The serving machine: this process, reached through a real sshd; its shells are zsh.
    test::Sshd sshd;
    test::ZshHome servingHome;
    RemoteTabHost::Context context;
    context.pairedMacs = std::make_shared<test::MemorySecrets>();
    context.ask = [](std::string, std::string) -> asio::awaitable<bool> { co_return true; };
    context.socketPath = RemoteTabListener::socketPath(sshd.home);
    context.sessionTemplate = test::zshSessions(servingHome);
    auto host = RemoteTabHost::make(std::move(context));
    host->apply("allow-remote-tabs = true\n");
    ASSERT_TRUE(host->isListening());
    MainWindow& w = window();
    Workspace& workspace = *w.workspace;
    auto client = std::make_shared<RemoteTabClient>(UUID::make(), sshd.clientOptions());
    workspace.remoteHostSecrets = std::make_shared<test::MemorySecrets>();
    workspace.connectRemoteHost = [client](const RemoteHost& remote) { return client->connect(remote); };

    QAction* open = menuAction(w.window(), localized("menu.shell.newRemoteTab"));
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "korvel");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !workspace.connectedRemoteTabs.empty(); }, 30s));
    const UUID tabID = *workspace.connectedRemoteTabs.begin();
    ASSERT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown() && selected() == tabID; }));
    auto shows = [&](const std::string& text) {
        return waitFor([&] {
            auto screen = std::make_shared<std::optional<std::string>>();
            asio::co_spawn(poolExecutor(), workspace.terminalView(tabID)->session()->plainText(),
                           asio::bind_executor(mainExecutor(), [screen](std::exception_ptr, std::string value) { *screen = value; }));
            return waitFor([&] { return screen->has_value(); }) && (*screen)->find(text) != std::string::npos;
        });
    };
    ASSERT_TRUE(shows("%"));

    workspace.detachRemoteTabs();
    ASSERT_TRUE(waitFor([&] { return workspace.disconnectedTabs.contains(tabID); }, 15s));
    auto* screen = screenHost(w);
    ASSERT_NE(screen, nullptr);
    const ui::Element* reconnect = nullptr;
    ASSERT_TRUE(waitFor([&] {
        screen->refresh();
        return (reconnect = screen->host().find(localized("remoteTab.reconnect"))) != nullptr;
    }));
    clickAt(w.window(), centreOf(screen, reconnect));
    ASSERT_TRUE(waitFor([&] { return workspace.reconnectingTabs.contains(tabID); }));
    QTest::keyClicks(QApplication::focusWidget(), "echo typed-while-$((6*7))");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(workspace.reconnectingTabs.contains(tabID)) << "typed after the tab was back";

    ASSERT_TRUE(waitFor([&] { return workspace.connectedRemoteTabs.contains(tabID); }, 30s));
    EXPECT_TRUE(shows("typed-while-42\n"));
    for (const auto& session : host->hiddenSessions()) session->hangUp();
    waitFor([&] { return host->hiddenSessions().empty(); }, 5s);
    host->stopListening();
}

TEST_F(Launched, TypingReachesTheTerminalAfterAClickOnTheBlockToolbar)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    run(w, "echo toolbar; : > " + home / "ran");
    ASSERT_TRUE(waitFor([&] { return fs::exists(home.path / "ran") && w.navigation->selected()->isAtPrompt; }));
    // The pointer over the finished command shows its toolbar.
    qt::ViewHostWidget* toolbar = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (int y = 4; y < terminal->height() / 2 && !toolbar; y += 6) {
            QTest::mouseMove(terminal, QPoint(terminal->width() / 3, y));
            QCoreApplication::processEvents();
            for (auto* overlay : widgetsIn<qt::ViewHostWidget>(terminal))
                if (overlay->isVisible() && overlay->host().find(localized("blockToolbar.copyOutput.minimal")) ) toolbar = overlay;
        }
        return toolbar != nullptr;
    }, 10s));
    auto* copy = toolbar->host().find(localized("blockToolbar.copyOutput.minimal"));
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(toolbar, Qt::LeftButton, {}, QPoint(int(copy->frame.midX()), int(copy->frame.midY())));
    QCoreApplication::processEvents();

    QTest::keyClicks(QApplication::focusWidget(), ": > typed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fs::exists(home.path / "typed"); }, 10s));
    EXPECT_EQ(QApplication::focusWidget(), terminal);
}

// Tab and Shift+Tab are the program's keys (completion, going back a field), never the window's
// focus chain: the terminal keeps the keyboard and the shell reads both.
TEST_F(Launched, TabAndShiftTabReachTheShellAndTheTerminalKeepsTheKeyboard)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal && w.navigation->selected()->isAtPrompt; }));
    run(w, "read -r -k 4 keys; print -rn -- $keys > " + home / "keys");
    ASSERT_TRUE(waitFor([&] { return !w.navigation->selected()->isAtPrompt; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), terminal);
    ASSERT_TRUE(waitFor([&] { return fs::exists(home.path / "keys") && test::readFile(home.path / "keys").size() == 4; }, 10s));
    EXPECT_EQ(test::readFile(home.path / "keys"), "\t\x1b[Z");
}

// Tab in the find field, alone in the window outside a dialog, keeps the keyboard there: typing
// goes on in the query and Escape still closes the find.
TEST_F(Launched, TabInTheFindFieldKeepsTheKeyboardThere)
{
    MainWindow& w = window();
    press(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QTest::keyClicks(field, "hel");
    for (auto [key, modifiers] : {std::pair{Qt::Key_Tab, Qt::KeyboardModifiers()}, std::pair{Qt::Key_Backtab, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
    QTest::keyClicks(QApplication::focusWidget(), "lo");
    EXPECT_EQ(field->text(), QStringLiteral("hello"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isSearchShown(); }));
}

// Adding a variable: the name typed into its field, then the keyboard moved to the value field by
// Tab, by a click in it, or by a click on its box beside the text. The editor stays open through
// the move, and the value typed there is what the shell gets.
TEST_F(Launched, ANewVariableTakesItsValueFromTheFieldTabbedOrClickedTo)
{
    MainWindow& w = window();
    QAction* pane = menuAction(w.window(), localized("sidebar.environment"));
    ASSERT_NE(pane, nullptr);
    pane->trigger();
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    const auto field = [&](const char* label) -> QLineEdit* {
        ui::Element* labelled = host->host().findByLabel(localized(label));
        return labelled ? host->lineEditFor(host->host().textField(labelled)) : nullptr;
    };
    enum class Move { tab, clickInTheField, clickOnItsBox };
    for (auto [name, value, move] : {std::tuple{"TABBED", "one", Move::tab}, std::tuple{"CLICKED", "two", Move::clickInTheField},
                                     std::tuple{"BOXED", "three", Move::clickOnItsBox}}) {
        SCOPED_TRACE(name);
        ui::Element* add = nullptr;
        ASSERT_TRUE(waitFor([&] { return (add = host->host().findByLabel(localized("environment.add"))) != nullptr && add->environment.get<ui::IsEnabledKey>(); }, 30s));
        // Showing the pane (or setting the last variable) gives the terminal the keyboard on a
        // later turn of the loop, which comes before the user's click.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminalOf(w); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << " active "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        ASSERT_TRUE(waitFor([&] { return (add = host->host().findByLabel(localized("environment.add"))) != nullptr; }));
        clickAt(w.window(), centreOf(host, add));
        QLineEdit* nameField = nullptr;
        ASSERT_TRUE(waitFor([&] { return (nameField = field("environment.name.label")) && QApplication::focusWidget() == nameField; }));
        QTest::keyClicks(nameField, name);
        if (move == Move::tab) {
            QTest::keyClick(nameField, Qt::Key_Tab);
        } else {
            ui::Element* valueField = host->host().findByLabel(localized("environment.value.label"));
            ASSERT_NE(valueField, nullptr);
            QPoint at = centreOf(host, valueField);
            // Three points left of the text: the padding of the field's box.
            if (move == Move::clickOnItsBox)
                at.setX(host->mapTo(w.window(), QPoint(int(host->host().toWindow(valueField, {valueField->frame.x - 3, 0}).x), 0)).x());
            clickAt(w.window(), at);
        }
        // The editor stays open, now with the value field's keyboard.
        QLineEdit* valueField = nullptr;
        ASSERT_TRUE(waitFor([&] { return (valueField = field("environment.value.label")) && QApplication::focusWidget() == valueField; }))
            << (w.navigation->selected()->variableEdit ? "the editor is open" : "the editor closed");
        QTest::keyClicks(valueField, value);
        QTest::keyClick(valueField, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            auto tab = w.navigation->selected();
            if (!tab || !tab->environment) return false;
            auto set = tab->environment->temporaryVariables();
            return set.count(name) && set[name] == value;
        }, 30s));
    }
}

TEST_F(Launched, OpeningSeveralItemsSelectsTheLastOne)
{
    MainWindow& w = window();
    const fs::path project = home.path / "proj";
    fs::create_directories(project);
    const std::string readme = home.write("proj/readme.txt", "read me\n");
    delegate->handle(InstanceRequest::fromArguments({project.string(), readme}, home.path.string()));
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 3; }));
    EXPECT_EQ(w.navigation->selected()->filePath, readme);
    // The file open already is selected again, after a folder.
    delegate->handle(InstanceRequest::fromArguments({readme, project.string()}, home.path.string()));
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 4; }));
    EXPECT_EQ(w.navigation->selected()->directory, project.string());
    delegate->handle(InstanceRequest::fromArguments({project.string(), readme}, home.path.string()));
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 5; }));
    EXPECT_EQ(w.navigation->selected()->filePath, readme);
}

TEST_F(Launched, ATabOpenedInARepositorySubfolderIsTitledByTheRepository)
{
    MainWindow& w = window();
    const fs::path project = home.path / "proj";
    fs::create_directories(project / "src" / "deep");
    ASSERT_EQ(std::system(("git init -q '" + project.string() + "'").c_str()), 0);
    delegate->handle(InstanceRequest::fromArguments({(project / "src" / "deep").string()}, home.path.string()));
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2; }));
    const UUID id = w.navigation->tabs().back().id;
    // The shell starts there and git finds the repository around it: a while on a loaded machine.
    EXPECT_TRUE(waitFor([&] { return w.navigation->tab(id)->root == project.string(); }, 30s))
        << w.navigation->tab(id)->root.value_or("no root");
    EXPECT_EQ(w.workspace->tabTitle(*w.navigation->tab(id)), "proj");
}

TEST_F(Launched, AMinimisedOrHiddenWindowComesBackForALaterStart)
{
    MainWindow& w = window();
    QWidget* shown = w.window();
    shown->showMinimized();
    ASSERT_TRUE(waitFor([&] { return shown->windowState() & Qt::WindowMinimized; }));
    delegate->handle(InstanceRequest::fromArguments({}, home.path.string()));
    EXPECT_TRUE(waitFor([&] { return !(shown->windowState() & Qt::WindowMinimized) && shown->isVisible(); }));

    shown->hide();
    const fs::path work = home.path / "work";
    fs::create_directories(work);
    delegate->handle(InstanceRequest::fromArguments({work.string()}, home.path.string()));
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 2; }));
    EXPECT_TRUE(waitFor([&] { return shown->isVisible(); }));

    // A tab added to a window put away brings it back too.
    shown->showMinimized();
    ASSERT_TRUE(waitFor([&] { return shown->windowState() & Qt::WindowMinimized; }));
    w.commands->newTab();
    ASSERT_TRUE(waitFor([&] { return w.navigation->tabs().size() == 3; }));
    EXPECT_TRUE(waitFor([&] { return !(shown->windowState() & Qt::WindowMinimized) && shown->isVisible(); }));
}

double luminance(QColor c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b)
{
    double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(Launched, TheMenuBarAndItsMenusAreReadableInEveryLook)
{
    MainWindow& w = window();
    auto* bar = w.window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    for (const char* theme : {"classic", "crt", "minimal", "minimal-zero", "win95"}) {
        for (const char* appearance : {"light", "dark"}) {
            SCOPED_TRACE(std::string(theme) + " " + appearance);
            const bool dark = std::string(appearance) == "dark";
            ASSERT_TRUE(followsLook(w, home, theme, appearance));
            // The bar as it is painted: its text against its background.
            const QPalette& palette = bar->palette();
            EXPECT_GE(contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 4.5);
            EXPECT_EQ(dark, palette.color(QPalette::Window).lightnessF() < 0.5);
            for (auto* menu : bar->findChildren<QMenu*>()) {
                const QPalette& items = menu->palette();
                EXPECT_GE(contrast(items.color(QPalette::Text), items.color(QPalette::Window)), 4.5) << menu->title().toStdString();
                EXPECT_GE(contrast(items.color(QPalette::Disabled, QPalette::Text), items.color(QPalette::Window)), 2.0);
                EXPECT_GE(contrast(items.color(QPalette::HighlightedText), items.color(QPalette::Highlight)), 3.0);
            }
        }
    }
}

// The menus the window's views and its terminal open are in the look, as the menu bar's are: the
// "+" button's menu and the terminal's right-click menu, dark in a dark look and light in a light one.
TEST_F(Launched, PopUpMenusFollowTheLook)
{
    MainWindow& w = window();
    auto [host, terminal] = partsOf(w);
    ASSERT_TRUE(host && terminal);
    auto shownMenu = [] {
        QMenu* menu = nullptr;
        waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s);
        return menu;
    };
    for (auto [theme, appearance] : {std::pair{"win95", "dark"}, {"crt", "dark"}, {"minimal", "dark"}, {"classic", "light"}}) {
        SCOPED_TRACE(std::string(theme) + " " + appearance);
        const bool dark = std::string(appearance) == "dark";
        ASSERT_TRUE(followsLook(w, home, theme, appearance));
        host->refresh();
        const ui::Element* plus = host->host().findByLabel(localized("tabBar.newTab"));
        ASSERT_NE(plus, nullptr);
        const QPoint at = host->mapFrom(w.window(), centreOf(host, plus));
        for (const char* which : {"new tab button", "terminal"}) {
            if (std::string(which) == "terminal") QTest::mouseClick(terminal, Qt::RightButton, {}, QPoint(terminal->width() / 2, terminal->height() / 2));
            else QTest::mouseClick(host, Qt::RightButton, {}, at);
            QMenu* menu = shownMenu();
            ASSERT_NE(menu, nullptr) << which;
            const QPalette& items = menu->palette();
            EXPECT_EQ(dark, items.color(QPalette::Window).lightnessF() < 0.5) << which;
            EXPECT_GE(contrast(items.color(QPalette::Text), items.color(QPalette::Window)), 4.5) << which;
            menu->close();
            ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        }
        // Tooltips too.
        const QPalette tips = QToolTip::palette();
        EXPECT_EQ(dark, tips.color(QPalette::ToolTipBase).lightnessF() < 0.5);
        EXPECT_GE(contrast(tips.color(QPalette::ToolTipText), tips.color(QPalette::ToolTipBase)), 4.5);
    }
}

// A change of look while a dialog has the keyboard leaves it there, with what was typed: the
// terminal built again for the new look does not take it, and the field built again does not
// select its text for the next key to replace.
TEST_F(Launched, AChangeOfLookLeavesTheKeyboardInAnOpenDialog)
{
    MainWindow& w = window();
    ASSERT_TRUE(followsLook(w, home, "win95", "dark"));
    ASSERT_NO_FATAL_FAILURE(activate(w));
    w.navigation->setRemoteTabDialogShown(true);
    ASSERT_TRUE(waitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "ann@desk");
    ASSERT_TRUE(followsLook(w, home, "crt", "dark"));
    // The views built for the new look appear on the turns after the change.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClicks(field, "X");
    EXPECT_EQ(field->text().toStdString(), "ann@deskX");
    w.navigation->setRemoteTabDialogShown(false);
}

TEST_F(Launched, AProfileMadeElsewhereIsListedOnceAWindowComesToTheFront)
{
    MainWindow& w = window();
    home.write(".config/korvel/env.d/elsewhere", "A='1'\n");
    // Nothing else reads the folder while the shell waits at its prompt. (Not asserted: another
    // test's window on the shared display can take the focus and give it back at any time.)
    QEvent activation(QEvent::WindowActivate);
    QCoreApplication::sendEvent(w.window(), &activation);
    EXPECT_TRUE(waitFor([&] { return w.workspace->profileNames() == std::vector<std::string>{"elsewhere"}; }));

    // And once the settings window does.
    home.write(".config/korvel/env.d/another", "A='1'\n");
    delegate->showSettingsWindow();
    ASSERT_NO_FATAL_FAILURE(activate(delegate->settingsWindow->window()));
    EXPECT_TRUE(waitFor([&] { return w.workspace->profileNames() == std::vector<std::string>{"another", "elsewhere"}; }));
}

TEST_F(Launched, RevealingWithoutAFileManagerSaysSoInTheWindow)
{
    MainWindow& w = window();
    const std::string notes = home.write("notes.txt", "hello\n");
    w.open({notes});
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    ui::Element* reveal = nullptr;
    ASSERT_TRUE(waitFor([&] { return (reveal = host->host().find(localized("fileTab.reveal"))) != nullptr; }));
    clickAt(w.window(), centreOf(host, reveal));
    AlertSheet* told = sheet(w);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(text(told, "alertTitle"), localizedFormat("reveal.noFileManager.title ", "notes.txt"));
    click(told, 0);
    EXPECT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
}

// The tab bar's "+" clicked as the pointer clicks it, in each look that shows one: a tab opens and
// the window goes on taking clicks (the new tab rebuilds the window's views under the click).
TEST_F(Launched, ClickingTheNewTabButtonOpensATabInEveryLook)
{
    MainWindow& w = window();
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    for (const char* theme : {"minimal", "classic", "crt", "win95"}) {
        SCOPED_TRACE(theme);
        home.write(".config/korvel/config", std::string("theme = ") + theme + "\nappearance = dark\n");
        ASSERT_TRUE(waitFor([&] { return w.workspace->configuration.theme == *fromRawValue<Configuration::ThemeName>(theme); }));
        host->refresh();
        const ui::Element* plus = host->host().findByLabel(localized("tabBar.newTab"));
        ASSERT_NE(plus, nullptr);
        const size_t before = w.navigation->tabs().size();
        clickAt(w.window(), centreOf(host, plus));
        EXPECT_TRUE(waitFor([&] { return w.navigation->tabs().size() == before + 1; }));
        EXPECT_TRUE(waitFor([&] { return w.navigation->selected()->isAtPrompt; }, 60s));
    }
}

// The naming dialog of the selected tab's environment, opened as its save button opens it; `name`
// is its field, which has the keyboard.
void openProfileNaming(MainWindow& w, QLineEdit*& name)
{
    QAction* pane = menuAction(w.window(), localized("sidebar.environment"));
    ASSERT_NE(pane, nullptr);
    pane->trigger();
    ASSERT_TRUE(waitFor([&] {
        auto tab = w.navigation->selected();
        return tab && tab->environment;
    }, 30s));
    w.workspace->beginProfileSave(*w.navigation->selectedTabID());
    ASSERT_TRUE(waitFor([&] { return (name = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr && name->isVisible(); }));
}

bool searchHistoryEnabled(MainWindow& w)
{
    QAction* search = menuAction(w.window(), localized("menu.edit.searchHistory"));
    return search && search->isEnabled();
}

// A dialog in the window holds back the window's commands: the history search, opened over it,
// was left behind without the keyboard once the dialog closed.
TEST_F(Launched, TheHistorySearchWaitsWhileADialogIsUp)
{
    MainWindow& w = window();
    QLineEdit* name = nullptr;
    ASSERT_NO_FATAL_FAILURE(openProfileNaming(w, name));
    QTest::keyClicks(name, "abc");
    EXPECT_TRUE(waitFor([&] { return !searchHistoryEnabled(w); }));
    // With the text the desktop gives the key: a control character, which no field inserts.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_O, QString(QChar(0x0f)),
                        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "git");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(w.workspace->historySearch.has_value());
    EXPECT_EQ(name->text().toStdString(), "abcgit");

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !w.navigation->selected()->profileSave; }));
    EXPECT_TRUE(waitFor([&] { return searchHistoryEnabled(w); }));
    // The remote-tab dialog and a question hold it back too.
    w.navigation->setRemoteTabDialogShown(true);
    EXPECT_TRUE(waitFor([&] { return !searchHistoryEnabled(w); }));
    w.navigation->setRemoteTabDialogShown(false);
    EXPECT_TRUE(waitFor([&] { return searchHistoryEnabled(w); }));
    spawnTask(mainExecutor(), [](MainWindow* w) -> asio::awaitable<void> {
        auto asking = w->ask({"Go on?", "", "Yes", "No"});
        co_await std::move(asking);
    }(&w), "Ask");
    EXPECT_TRUE(waitFor([&] { return w.navigation->question().has_value() && !searchHistoryEnabled(w); }));
    w.navigation->answer(false, w.navigation->question()->id);
    EXPECT_TRUE(waitFor([&] { return searchHistoryEnabled(w); }));
}

// Keys typed right after the history shortcut reach the window in one go, before any later turn
// of the event loop: they are the query's, never the shell's (a Return there would run them).
TEST_F(Launched, KeysTypedRightAfterTheHistoryShortcutAreTheQuerys)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal; }));
    QTest::keyClick(terminal, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "echo LK");
    EXPECT_TRUE(waitFor([&] { return w.workspace->historySearch && w.workspace->historySearch->query == "echo LK"; }))
        << (w.workspace->historySearch ? w.workspace->historySearch->query : "no panel");
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toStdString(), "echo LK");
}

// The alert of a profile that could not be saved takes the keyboard: Return and Escape close it,
// and the naming dialog under it keeps the name typed.
TEST_F(Launched, AFailedProfileSaveIsAnsweredFromTheKeyboardAndKeepsTheName)
{
    MainWindow& w = window();
    QLineEdit* name = nullptr;
    ASSERT_NO_FATAL_FAILURE(openProfileNaming(w, name));
    // Made elsewhere after the dialog read the profile names: only the write finds it.
    home.write(".config/korvel/env.d/race", "A='1'\n");
    QTest::keyClicks(name, "race");
    auto* host = screenHost(w);
    ASSERT_NE(host, nullptr);
    const auto alertShown = [&] {
        host->refresh();
        return host->host().find(localized("profile.saveFailed.title")) != nullptr;
    };
    const auto nameShown = [&] {
        for (auto* edit : host->findChildren<QLineEdit*>())
            if (edit->isVisible() && edit->text() == QStringLiteral("race")) return true;
        return false;
    };
    for (Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(answer == Qt::Key_Return ? "Return" : "Escape");
        // The keyboard is in the name field: typed there first, then given back by the alert.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("race"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor(alertShown));
        EXPECT_TRUE(nameShown());
        QTest::keyClick(QApplication::focusWidget(), answer);
        EXPECT_TRUE(waitFor([&] { return !alertShown(); }, 5s));
        EXPECT_TRUE(w.navigation->selected()->profileSave.has_value()) << "the naming dialog stays";
        EXPECT_TRUE(nameShown());
        EXPECT_TRUE(waitFor([&] {
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return edit && edit->text() == QStringLiteral("race");
        }, 5s)) << "the keyboard is back in the name field";
    }
    w.workspace->setProfileSave(selected(w), std::nullopt);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->selected()->profileSave; }));
}

// A click on a button or on empty space leaves the keyboard where it was, as the desktop's buttons
// do: in the terminal after a click on the tab bar's free space, in the find field after a click on
// the find bar's arrows.
TEST_F(Launched, ButtonsAndEmptySpaceLeaveTheKeyboardWhereItWas)
{
    MainWindow& w = window();
    auto [host, terminal] = partsOf(w);
    ASSERT_TRUE(host && terminal);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal; }));
    host->refresh();
    const ui::Element* plus = host->host().findByLabel(localized("tabBar.newTab"));
    ASSERT_NE(plus, nullptr);
    clickAt(w.window(), centreOf(host, plus) + QPoint(300, 0));
    EXPECT_EQ(QApplication::focusWidget(), terminal);
    QTest::keyClicks(QApplication::focusWidget(), "echo needle; : > typed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fs::exists(home.path / "typed"); }, 10s));

    press(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QWidget* field = QApplication::focusWidget();
    QTest::keyClicks(field, "needl");
    ASSERT_TRUE(waitFor([&] { return w.workspace->searchResult && w.workspace->searchResult->matchCount >= 2; }));
    host->refresh();
    const ui::Element* next = host->host().findByLabel(localized("findBar.next"));
    ASSERT_NE(next, nullptr);
    clickAt(w.window(), centreOf(host, next));
    EXPECT_EQ(QApplication::focusWidget(), field);
    // Typing goes on in the field, and Escape closes the find.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E);
    EXPECT_EQ(qobject_cast<QLineEdit*>(field)->text(), QStringLiteral("needle"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isSearchShown(); }));
}

// Opening and closing the sidebar, or a change of look, leaves the keyboard where it was while the
// find bar is open: in the terminal, where the next keys reach the shell, or in the find field with
// its query.
TEST_F(Launched, ALayoutOrLookChangeLeavesTheKeyboardWhereItWasBesideTheFindBar)
{
    MainWindow& w = window();
    auto [host, terminal] = partsOf(w);
    ASSERT_TRUE(host && terminal);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal && w.navigation->selected()->isAtPrompt; }));
    press(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    auto toggleSidebar = [&](bool open) {
        press(w, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
        return waitFor([&] { return w.navigation->selected()->sidebar.isOpen == open; });
    };
    const std::vector<std::pair<std::string, std::function<bool()>>> changes{
        {"sidebar opened", [&] { return toggleSidebar(true); }},
        {"sidebar closed", [&] { return toggleSidebar(false); }},
        {"look changed", [&] { return followsLook(w, home, "classic", "light"); }},
        {"look changed again", [&] { return followsLook(w, home, "minimal", "dark"); }},
    };
    auto findText = [&] {
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return field ? field->text().toStdString() : std::string("(keyboard not in a field)");
    };

    clickAt(w.window(), terminal->mapTo(w.window(), terminal->rect().center()));
    ASSERT_EQ(QApplication::focusWidget(), terminal);
    for (const auto& [name, change] : changes) {
        ASSERT_TRUE(change()) << name;
        // The views built for the change appear on the turns after it.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(QApplication::focusWidget(), terminalOf(w)) << name;
    }
    QTest::keyClicks(QApplication::focusWidget(), ": > typed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fs::exists(home.path / "typed"); }, 10s));

    // Back in the field, which selects its query; End puts the caret after it.
    press(w, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    for (const auto& [name, change] : changes) {
        ASSERT_TRUE(change()) << name;
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(findText(), "abc") << name;
    }
    // The query is not selected again, as for a new request: a key adds to it.
    QTest::keyClicks(QApplication::focusWidget(), "d");
    EXPECT_EQ(findText(), "abcd");
}

// The bold border of a question's default button shows what Return presses. In the Win95 look it
// goes with the keyboard: Tab marks Cancel, the border leaves Close for it, and Return presses
// Cancel. The classic look keeps its ring on the default button.
TEST_F(Launched, TheWin95DefaultBorderFollowsTheButtonReturnPresses)
{
    MainWindow& w = window();
    // The pixels along a button's top edge, two above it: where the default's border runs, clear
    // of the focus mark further out and of the rounded corners.
    auto edgeAbove = [](AlertSheet* sheet, int index) {
        sheet->host()->refresh();
        auto& host = sheet->host()->host();
        const ui::Element* button = host.findById("alert.button." + std::to_string(index));
        std::vector<QRgb> edge;
        if (!button) return edge;
        const ui::Point a = host.toWindow(button, {button->frame.minX(), button->frame.minY()});
        const ui::Point b = host.toWindow(button, {button->frame.maxX(), button->frame.maxY()});
        const QImage image = sheet->host()->grab().toImage();
        const double ratio = image.devicePixelRatio();
        const int y = int(std::lround((a.y - 2) * ratio));
        for (int x = int((a.x + (b.x - a.x) / 4) * ratio); x < int((b.x - (b.x - a.x) / 4) * ratio); ++x) edge.push_back(image.pixel(x, y));
        return edge;
    };
    auto solid = [](const std::vector<QRgb>& edge, QRgb colour) {
        return !edge.empty() && std::all_of(edge.begin(), edge.end(), [&](QRgb p) { return p == colour; });
    };
    struct Case {
        const char* theme;
        const char* appearance;
        bool borderFollows;
    };
    for (const Case& c : {Case{"win95", "light", true}, Case{"win95", "dark", true}, Case{"classic", "light", false}}) {
        SCOPED_TRACE(std::string(c.theme) + " " + c.appearance);
        ASSERT_TRUE(followsLook(w, home, c.theme, c.appearance));
        ASSERT_NO_FATAL_FAILURE(runSleep(w));
        press(w, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        AlertSheet* asked = sheet(w);
        ASSERT_NE(asked, nullptr);
        // Close (button 0) is the default, Cancel (button 1) the other.
        const auto close = edgeAbove(asked, 0), cancel = edgeAbove(asked, 1);
        ASSERT_TRUE(solid(close, close.front()) && solid(cancel, cancel.front()));
        const QRgb border = close.front(), plain = cancel.front();
        ASSERT_NE(border, plain);

        press(w, Qt::Key_Tab, Qt::NoModifier);
        const ui::Element* cancelButton = asked->host()->host().findById("alert.button.1");
        const ui::Element* focused = asked->host()->host().focusedElement();
        while (focused && focused != cancelButton) focused = focused->parent;
        ASSERT_TRUE(focused && cancelButton) << "Tab marks Cancel";
        EXPECT_TRUE(solid(edgeAbove(asked, 0), c.borderFollows ? plain : border));
        EXPECT_TRUE(solid(edgeAbove(asked, 1), c.borderFollows ? border : plain));
        press(w, Qt::Key_Return, Qt::NoModifier);
        ASSERT_TRUE(waitFor([&] { return AlertSheet::front(w.window()) == nullptr; }));
        EXPECT_EQ(w.navigation->tabs().size(), 1u);
        // The program goes on; the next case asks about a new one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return w.navigation->selected()->isAtPrompt; }, 10s));
    }
}

// Escape in a menu opened by a click closes it and gives the keys back: the shell reads what is
// typed next, and in a dialog its field does and the next Escape cancels the dialog. A lone Alt,
// the terminal's Meta key, leaves the keys with the terminal.
TEST_F(Launched, EscapeInAMenuGivesTheKeysBackAndTheBarShowsWhereTheyAre)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    auto* bar = w.window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal; }));
    QAction* shell = nullptr;
    for (QAction* action : bar->actions())
        if (action->text() == qt::menuText(localized("menu.shell"))) shell = action;
    ASSERT_NE(shell, nullptr);
    auto openAndEscape = [&] {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(shell).center());
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5s));
        QTest::keyClick(menu, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(bar->activeAction(), nullptr);
    };
    ASSERT_NO_FATAL_FAILURE(openAndEscape());
    EXPECT_EQ(QApplication::focusWidget(), terminal);
    QTest::keyClicks(QApplication::focusWidget(), ": > typed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fs::exists(home.path / "typed"); }, 10s));

    w.navigation->setRemoteTabDialogShown(true);
    ASSERT_TRUE(waitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; }));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NO_FATAL_FAILURE(openAndEscape());
    QTest::keyClicks(QApplication::focusWidget(), "ann");
    EXPECT_EQ(field->text().toStdString(), "ann");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !w.navigation->isRemoteTabDialogShown(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == terminal; }));

    QTest::keyPress(terminal, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(terminal, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), terminal);
    QTest::keyClicks(QApplication::focusWidget(), ": > after-alt");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return fs::exists(home.path / "after-alt"); }, 10s));
}

// The desktop portal's settings on the session bus, as far as Korvel listens to them: the service
// name and the change signal.
struct PortalStandIn {
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "portal-stand-in");
    bool start() { return connection.isConnected() && connection.registerService("org.freedesktop.portal.Desktop"); }
    ~PortalStandIn()
    {
        connection.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("portal-stand-in");
    }
    void setColorScheme(uint value)
    {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
        connection.send(signal);
    }
};

TEST_F(Launched, TheDesktopTurningDarkRethemesAWindowThatFollowsIt)
{
    MainWindow& w = window();
    TerminalView* terminal = terminalOf(w);
    ASSERT_NE(terminal, nullptr);
    // The default configuration follows the desktop, light without a portal.
    ASSERT_EQ(w.workspace->configuration.appearance, Configuration::Appearance::system);
    ASSERT_EQ(w.workspace->theme.appearance, Theme::Appearance::light);
    ASSERT_TRUE(waitFor([&] { return iconShows("AppIcon-minimal-light"); }));

    PortalStandIn portal;
    ASSERT_TRUE(portal.start());
    portal.setColorScheme(1);
    EXPECT_TRUE(waitFor([&] { return w.workspace->theme.appearance == Theme::Appearance::dark; }, 10s));
    EXPECT_TRUE(waitFor([&] { return terminal->theme().appearance == Theme::Appearance::dark; }));
    // The dark minimal look has no icon of its own: the application's.
    EXPECT_TRUE(waitFor([&] { return iconShows("AppIcon"); }));
    portal.setColorScheme(2);
    EXPECT_TRUE(waitFor([&] { return w.workspace->theme.appearance == Theme::Appearance::light; }, 10s));
    EXPECT_TRUE(waitFor([&] { return iconShows("AppIcon-minimal-light"); }));

    // A window set to dark stays dark whatever the desktop does.
    home.write(".config/korvel/config", "appearance = dark\n");
    ASSERT_TRUE(waitFor([&] { return w.workspace->theme.appearance == Theme::Appearance::dark; }));
    portal.setColorScheme(1);
    ASSERT_TRUE(waitFor([&] { return qt::DesktopAppearance::shared().colorScheme() == ui::ColorScheme::dark; }, 10s));
    portal.setColorScheme(2);
    ASSERT_TRUE(waitFor([&] { return qt::DesktopAppearance::shared().colorScheme() == ui::ColorScheme::light; }, 10s));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.workspace->theme.appearance, Theme::Appearance::dark);
}

} // namespace
} // namespace korvel
