// The settings window in the real application under the test's display: opened the way the menu
// opens it, it fits its height to the screen and a theme chosen in it redraws the open terminal.
#include "Vexo/App/AppDelegate.h"
#include "Vexo/App/LaunchTiming.h"
#include "Vexo/App/SettingsWindow.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Settings/SettingsScreen.h"
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Resources/Localized.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Qt/ViewHostWidget.h"
#include "Platform/Testing/TestSupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace korvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

template<class T>
T* findChild(QWidget* root)
{
    if (auto* found = dynamic_cast<T*>(root)) return found;
    for (auto* child : root->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<T*>(child)) return found;
    return nullptr;
}

// A home of its own with the configuration `config`, and the application as the program makes it.
struct Launch {
    test::TempFolder home;
    test::ScopedEnvironment environment;

    explicit Launch(const std::string& config)
    {
        fs::path runtime = home.path / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        home.write(".zshrc", "PS1='ready> '\n");
        home.write(".config/korvel/config", config);
        environment.set("HOME", home.path.string());
        environment.set("XDG_RUNTIME_DIR", runtime.string());
        environment.set("XDG_CONFIG_HOME", std::nullopt);
        environment.set("XDG_DATA_HOME", std::nullopt);
        environment.set("XDG_STATE_HOME", std::nullopt);
        environment.set("ZDOTDIR", home.path.string());
        environment.set("SHELL", "/bin/zsh");
        environment.set("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR);

        // The application and the main executor live as long as the process: sessions that end after
        // the test still post to them.
        QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
        static int argc = 1;
        static char name[] = "korvel-settings-test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        registerBundledFonts();
        (new qt::QtMainContext())->installAsMainExecutor();
    }
};

TEST(SettingsWindowTest, OpensFromTheDelegateAndAThemeChangeRedrawsTheTerminal)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("# mine\ntheme = minimal\nappearance = dark\nrestore-tabs = false\n");
    auto& home = launch.home;
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& window = *delegate->windows.front();
        TerminalView* terminal = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            terminal = findChild<TerminalView>(window.window());
            return terminal && terminal->isVisible();
        }));

        delegate->showSettingsWindow();
        ASSERT_TRUE(delegate->settingsWindow);
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        EXPECT_EQ(settings->width(), SettingsWindow::contentWidth);
        auto* screen = settings->screen();
        int fitted = std::min<int>(std::ceil(delegate->settingsWindow->naturalHeight()), screen->availableGeometry().height());
        ASSERT_TRUE(pumpUntil([&] { return settings->height() == fitted; }));

        auto before = terminal->grabFramebuffer();
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        // As the main windows, without the window manager's frame: a close button of its own,
        // centred where the look puts it, and a toolbar that moves the window. It has nothing
        // to minimise or zoom.
        EXPECT_TRUE(settings->windowFlags() & Qt::FramelessWindowHint);
        auto closeButton = [&] {
            auto found = host->host().findAll(localized("window.close"));
            return found.size() == 1 ? found.front() : nullptr;
        };
        ASSERT_NE(closeButton(), nullptr);
        EXPECT_NEAR(closeButton()->frame.midY(), 26, 0.5);
        EXPECT_LT(closeButton()->frame.midX(), 40);
        EXPECT_TRUE(host->host().findAll(localized("window.minimize")).empty());
        EXPECT_TRUE(host->host().findAll(localized("window.zoom")).empty());
        EXPECT_TRUE(host->host().isWindowDragArea({640, 26}));
        EXPECT_FALSE(host->host().isWindowDragArea({closeButton()->frame.midX(), closeButton()->frame.midY()}));
        EXPECT_FALSE(host->host().isWindowDragArea({640, double(settings->height() - 40)}));
        auto* row = host->host().find(localized("settings.theme.crt"));
        ASSERT_NE(row, nullptr);
        host->host().tap(row);
        ASSERT_TRUE(pumpUntil([&] { return window.workspace->theme.isCRT && terminal->theme().isCRT; }));
        EXPECT_NE(test::readFile(home.path / ".config/korvel/config").find("theme = crt"), std::string::npos);
        EXPECT_NE(test::readFile(home.path / ".config/korvel/config").find("# mine"), std::string::npos);
        // The window takes the taller CRT panes' height, and its views are laid out in all of it.
        ASSERT_TRUE(pumpUntil([&] {
            int height = std::min<int>(std::ceil(delegate->settingsWindow->naturalHeight()), screen->availableGeometry().height());
            return height > fitted && settings->height() == height;
        }));
        EXPECT_TRUE(pumpUntil([&] { return host->height() == settings->height() && host->host().size().height == settings->height(); }));
        // The terminal draws in the new look: its background colour changes.
        ASSERT_TRUE(pumpUntil([&] {
            auto after = terminal->grabFramebuffer();
            return !after.isNull() && after.pixelColor(2, 2) != before.pixelColor(2, 2);
        }));

        ASSERT_TRUE(pumpUntil([&] { return closeButton() && std::abs(closeButton()->frame.midY() - 19) < 0.5; }));

        // Its close button hides the window; the next show has a fresh screen.
        auto first = delegate->settingsWindow->screen();
        host->host().tap(closeButton());
        pumpUntil([&] { return !settings->isVisible(); });
        EXPECT_NE(delegate->settingsWindow->screen(), first);
        delegate->showSettingsWindow();
        EXPECT_TRUE(pumpUntil([&] { return settings->isVisible(); }));
        // Escape, which no view inside takes, closes it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        auto* fresh = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(fresh, nullptr);
        QCoreApplication::sendEvent(fresh, &escape);
        EXPECT_TRUE(pumpUntil([&] { return !settings->isVisible(); }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    // Lets the closed tabs' sessions finish before the process ends.
    pumpUntil([] { return false; }, 300ms);
}

TEST(SettingsWindowTest, TheStepperWritesTheFontSizeAndTheTerminalTakesIt)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = minimal\nappearance = dark\nrestore-tabs = false\nfont-size = 13\n");
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& window = *delegate->windows.front();
        TerminalView* terminal = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            terminal = findChild<TerminalView>(window.window());
            return terminal && terminal->isVisible();
        }));
        ASSERT_EQ(terminal->theme().terminalFont.size, 13);

        delegate->showSettingsWindow();
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        // The font size's stepper on the appearance pane, clicked twice as the user clicks it.
        ui::Element* increment = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (increment = host->host().findByLabel("Increment")) != nullptr && host->isVisible(); }));
        for (int click = 0; click < 2; ++click) {
            const ui::Point centre = host->host().toWindow(increment, {increment->frame.midX(), increment->frame.midY()});
            QWidget* target = host->childAt(int(centre.x), int(centre.y));
            if (!target) target = host;
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, QPoint(int(centre.x), int(centre.y))));
            // The field shows each step at once.
            ASSERT_TRUE(pumpUntil([&] {
                for (auto* edit : host->findChildren<QLineEdit*>())
                    if (edit->isVisible() && edit->text() == QString::number(14 + click)) return true;
                return false;
            }));
            ASSERT_NE(increment = host->host().findByLabel("Increment"), nullptr);
        }
        // One write, once the steps have settled, and the terminal draws at the new size.
        EXPECT_TRUE(pumpUntil([&] { return test::readFile(launch.home.path / ".config/korvel/config").find("font-size = 15") != std::string::npos; }))
            << test::readFile(launch.home.path / ".config/korvel/config");
        EXPECT_TRUE(pumpUntil([&] { return terminal->theme().terminalFont.size == 15; }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

// A key as the window system delivers it: to the widget that has the keyboard in the settings
// window (a field's editor), or to its views.
void press(qt::ViewHostWidget* host, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != host->window()) target = host;
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
}

bool within(const ui::Element* e, const ui::Element* outer)
{
    for (; e && outer; e = e->parent)
        if (e == outer) return true;
    return false;
}

// Tab (Shift+Tab when `back`) until the view `wanted` has the keyboard; false after a round of
// the window's stops.
bool tabUntil(qt::ViewHostWidget* host, const std::function<bool(const ui::Element*)>& wanted, bool back = false)
{
    for (int tabs = 0; tabs < 40; ++tabs) {
        if (const ui::Element* focused = host->host().focusedElement(); focused && wanted(focused)) return true;
        if (back) press(host, Qt::Key_Backtab, Qt::ShiftModifier);
        else press(host, Qt::Key_Tab);
    }
    return false;
}

// The focus mark: the last line drawn, over every view, while Tab's mark shows.
std::optional<ui::DisplayList::Item> drawnFocusMark(const ui::ViewHost& host)
{
    const ui::Element* focused = host.focusedElement();
    if (!focused || !host.showsFocus(focused->identity)) return std::nullopt;
    const auto& items = host.displayList().items();
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (item->kind == ui::DisplayList::Kind::stroke) return *item;
    return std::nullopt;
}

// Equal as drawn: within one step of a colour channel.
bool sameColour(const ui::Color* a, const ui::Color* b)
{
    auto near = [](double x, double y) { return std::abs(x - y) < 0.5 / 255; };
    return a && b && near(a->red, b->red) && near(a->green, b->green) && near(a->blue, b->blue) && near(a->opacity, b->opacity);
}

// The look's row reads as chosen to assistive technologies.
bool rowChosen(const ui::AccessibilityNode& node, const std::string& title)
{
    if (node.label.starts_with(title + ", ") && (node.traits & ui::Trait::selected)) return true;
    return std::any_of(node.children.begin(), node.children.end(), [&](const auto& child) { return rowChosen(child, title); });
}

std::string lookName(const Theme& theme)
{
    if (theme.isCRT) return "crt";
    if (theme.win95) return "win95";
    if (theme.isMinimalZero) return "minimal-zero";
    return theme.name == Theme::Name::classic ? "classic" : "minimal";
}

// The looks are one choice, as the appearance: one stop of Tab, whose arrow keys choose the
// previous or next look. The keyboard and its mark stay on the list as the window takes each look.
TEST(SettingsWindowTest, TheLooksAreOneStopOfTabWhoseArrowsChooseTheLook)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = classic\nappearance = dark\nrestore-tabs = false\n");
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& window = *delegate->windows.front();
        delegate->showSettingsWindow();
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        auto& views = host->host();
        ASSERT_TRUE(pumpUntil([&] { return views.find(localized("settings.theme.crt")) != nullptr; }));
        const char* rows[] = {"settings.theme.minimal", "settings.theme.minimalZero", "settings.theme.win95", "settings.theme.classic",
                              "settings.theme.crt"};
        auto holdsLooks = [&](const ui::Element* focused, bool all) {
            int held = 0;
            for (const char* row : rows) held += within(views.find(localized(row)), focused);
            return all ? held == 5 : held > 0;
        };

        ASSERT_TRUE(tabUntil(host, [&](const ui::Element* focused) { return holdsLooks(focused, false); }));
        EXPECT_TRUE(holdsLooks(views.focusedElement(), true)) << "one stop for all the looks";
        EXPECT_TRUE(drawnFocusMark(views));
        press(host, Qt::Key_Tab);
        EXPECT_FALSE(holdsLooks(views.focusedElement(), false)) << "the next Tab leaves the looks";
        press(host, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(holdsLooks(views.focusedElement(), true));

        // The list runs minimal, minimal zero, win95, classic, crt; the arrows stop at its ends.
        const std::tuple<Qt::Key, std::string, const char*> steps[] = {{Qt::Key_Right, "crt", "settings.theme.crt"},
                                                                        {Qt::Key_Down, "crt", "settings.theme.crt"},
                                                                        {Qt::Key_Left, "classic", "settings.theme.classic"},
                                                                        {Qt::Key_Up, "win95", "settings.theme.win95"},
                                                                        {Qt::Key_Down, "classic", "settings.theme.classic"}};
        for (const auto& [key, look, title] : steps) {
            press(host, key);
            EXPECT_TRUE(pumpUntil([&] {
                return lookName(window.workspace->theme) == look &&
                       test::readFile(launch.home.path / ".config/korvel/config").find("theme = " + look) != std::string::npos;
            })) << look;
            // The list shows the look it chose before the next key.
            EXPECT_TRUE(pumpUntil([&] { return rowChosen(views.accessibilityTree(), localized(title)); })) << look;
            EXPECT_TRUE(pumpUntil([&] { return holdsLooks(views.focusedElement(), true) && drawnFocusMark(views); }))
                << "the keyboard and its mark stay on the looks in " << look;
        }

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

// In every look the close button's focus mark takes the look's colour, as every other control's,
// and the mark of each half of the font size's stepper stays inside that half.
TEST(SettingsWindowTest, TheCloseButtonAndStepperHalvesShowTheLooksFocusMark)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = classic\nappearance = dark\nrestore-tabs = false\n");
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& window = *delegate->windows.front();
        delegate->showSettingsWindow();
        auto* settings = delegate->settingsWindow->window();
        ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate->settingsWindow->naturalHeight() > 0; }));
        auto* host = findChild<qt::ViewHostWidget>(settings);
        ASSERT_NE(host, nullptr);
        auto& views = host->host();
        ASSERT_TRUE(pumpUntil([&] { return views.find(localized("settings.theme.crt")) != nullptr; }));

        const std::tuple<const char*, std::string, const char*> looks[] = {{"settings.theme.classic", "classic", "settings.appearance.dark"},
                                                                           {"settings.theme.classic", "classic", "settings.appearance.light"},
                                                                           {"settings.theme.win95", "win95", "settings.appearance.light"},
                                                                           {"settings.theme.crt", "crt", "settings.appearance.dark"},
                                                                           {"settings.theme.minimal", "minimal", "settings.appearance.dark"}};
        for (const auto& [row, look, appearance] : looks) {
            const auto dark = std::string(appearance) == "settings.appearance.dark" ? Theme::Appearance::dark : Theme::Appearance::light;
            // Chosen with the pointer, each once the window shows the last choice.
            views.tap(views.find(localized(row)));
            ASSERT_TRUE(pumpUntil([&] {
                return lookName(window.workspace->theme) == look &&
                       rowChosen(views.accessibilityTree(), localized(row));
            })) << look;
            views.tap(views.find(localized(appearance)));
            ASSERT_TRUE(pumpUntil([&] { return window.workspace->theme.appearance == dark; })) << look;
            const Theme theme = window.workspace->theme;
            const ui::FocusMark lookMark = focusMark(theme, theme.windowBackground);
            const ui::Color* expected = lookMark.paint.color();
            ASSERT_TRUE(expected);
            SCOPED_TRACE(look + " " + appearance);

            // The stepper's halves and the close button are the window's last stops: Shift+Tab
            // reaches them first when no view has the keyboard.
            views.clearFocus();
            ASSERT_TRUE(tabUntil(
                host,
                [&](const ui::Element* focused) {
                    auto closes = views.findAll(localized("window.close"));
                    return closes.size() == 1 && within(focused, closes.front());
                },
                true));
            // Once the views have taken the appearance.
            EXPECT_TRUE(pumpUntil([&] {
                auto mark = drawnFocusMark(views);
                return mark && sameColour(mark->paint.color(), expected);
            })) << "the close button's mark";

            for (auto [up, down] : {std::pair{"Increment", "Decrement"}, std::pair{"settings.stepper.increment", "settings.stepper.decrement"}}) {
                for (std::string half : {down, up}) {
                    if (half.starts_with("settings.")) half = localized(half);
                    if (!views.findByLabel(half)) continue;
                    ASSERT_TRUE(tabUntil(host, [&](const ui::Element* focused) { return within(focused, views.findByLabel(half)); }, true)) << half;
                    const ui::Element* focused = views.focusedElement();
                    auto mark = drawnFocusMark(views);
                    ASSERT_TRUE(mark) << half;
                    EXPECT_TRUE(sameColour(mark->paint.color(), expected)) << half;
                    const ui::Point a = views.toWindow(focused, focused->frame.origin());
                    const ui::Point b = views.toWindow(focused, {focused->frame.maxX(), focused->frame.maxY()});
                    const ui::Rect drawn = mark->path.boundingRect().insetBy(-mark->stroke.lineWidth / 2, -mark->stroke.lineWidth / 2);
                    EXPECT_TRUE(drawn.x >= a.x - 0.01 && drawn.y >= a.y - 0.01 && drawn.maxX() <= b.x + 0.01 && drawn.maxY() <= b.y + 0.01)
                        << half << ": the mark reaches " << drawn.x << "," << drawn.y << " to " << drawn.maxX() << "," << drawn.maxY()
                        << " outside the half's " << a.x << "," << a.y << " to " << b.x << "," << b.y;
                }
            }
        }

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

// A click as the window system delivers it, on the view `element` of the settings window's views.
void click(qt::ViewHostWidget* host, const ui::Element* element)
{
    const ui::Point centre = host->host().toWindow(element, {element->frame.midX(), element->frame.midY()});
    const QPoint at(int(centre.x), int(centre.y));
    QWidget* target = host->childAt(at);
    if (!target) target = host;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(host, at));
    QCoreApplication::processEvents();
}

// The settings window's Terminal pane with Custom shell picked, reached as the user does.
void openCustomShell(AppDelegate& delegate, qt::ViewHostWidget*& host)
{
    delegate.showSettingsWindow();
    auto* settings = delegate.settingsWindow->window();
    ASSERT_TRUE(pumpUntil([&] { return settings->isVisible() && delegate.settingsWindow->naturalHeight() > 0; }));
    host = findChild<qt::ViewHostWidget>(settings);
    ASSERT_NE(host, nullptr);
    ui::Element* found = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (found = host->host().findByLabel(localized("settings.pane.terminal"))) != nullptr; }));
    click(host, found);
    ASSERT_TRUE(pumpUntil([&] { return (found = host->host().find(localized("settings.terminal.shell.custom"))) != nullptr; }));
    click(host, found);
}

TEST(SettingsWindowTest, ChooseOffersAnyProgramForTheShellInTheDesktopsFileChooser)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = minimal\nappearance = dark\nrestore-tabs = false\n");
    // A program no shells file lists.
    const std::string program = launch.home.write("bin/my-shell", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        qt::ViewHostWidget* host = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCustomShell(*delegate, host));
        ui::Element* found = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            found = host->host().findByLabel(localized("settings.terminal.shell.choose"));
            return found && found->environment.get<ui::IsEnabledKey>();
        }));
        click(host, found);
        QWidget* dialog = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QFileDialog") && top->isVisible()) dialog = top;
            return dialog != nullptr;
        }));
        // The user types the program's path into the chooser and confirms.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QString::fromStdString(program));
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(pumpUntil([&] { return test::readFile(launch.home.path / ".config/korvel/config").find("shell = " + program) != std::string::npos; }))
            << test::readFile(launch.home.path / ".config/korvel/config");
        EXPECT_TRUE(pumpUntil([&] { return delegate->windows.front()->workspace->configuration.shell == program; }));

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    pumpUntil([] { return false; }, 300ms);
}

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The desktop portal's file chooser, played by the test on the session bus with a connection of
// its own. It answers from a thread of its own: the program waits for OpenFile's reply without
// running its event loop. Each OpenFile is recorded, answered with the request's path, and then
// answered on that request by `answer`, after a stranger on the bus has sent a choice of its own
// there first.
class FakePortal : public QDBusVirtualObject {
public:
    struct Request {
        QString parentWindow, title, token;
    };
    struct Answer {
        uint code = 0;
        QVariantMap results;
    };

    FakePortal()
    {
        moveToThread(&thread_);
        thread_.start();
    }
    ~FakePortal() override
    {
        connection.unregisterService(portalService);
        connection.unregisterObject(portalPath);
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(connection.name());
        QDBusConnection::disconnectFromBus(stranger_.name());
    }

    bool start() { return connection.isConnected() && connection.registerVirtualObject(portalPath, this) && connection.registerService(portalService); }

    void setAnswer(Answer answer)
    {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<Request> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override
    {
        const auto arguments = message.arguments();
        if (message.interface() != QLatin1String("org.freedesktop.portal.FileChooser") || message.member() != QLatin1String("OpenFile")
            || arguments.size() != 3)
            return false;
        const auto options = qdbus_cast<QVariantMap>(arguments[2]);
        const QString token = options.value(QStringLiteral("handle_token")).toString();
        // The request's path as the portal makes it: the caller's unique name without its colon,
        // dots as underscores, then the caller's token.
        const QString request = portalPath + QStringLiteral("/request/") + message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'))
                              + QLatin1Char('/') + token;
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back({arguments[0].toString(), arguments[1].toString(), token});
            answer = answer_;
        }
        bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));

        auto strangers = QDBusMessage::createSignal(request, requestInterface, QStringLiteral("Response"));
        strangers << uint(0) << QVariantMap{{QStringLiteral("uris"), QStringList{QStringLiteral("file:///bin/false")}}};
        stranger_.send(strangers);
        // The bus passes on one connection's messages in order: once it has answered this call, the
        // stranger's answer has gone out ahead of the portal's.
        stranger_.interface()->isServiceRegistered(portalService);

        auto response = QDBusMessage::createSignal(request, requestInterface, QStringLiteral("Response"));
        response << answer.code << answer.results;
        bus.send(response);
        return true;
    }

    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("korvel-test-portal"));

private:
    QDBusConnection stranger_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("korvel-test-stranger"));
    QThread thread_;
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Request> requests_;
};

bool fileDialogIsOpen()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QFileDialog") && top->isVisible()) return true;
    return false;
}

TEST(SettingsWindowTest, ChooseAsksTheDesktopPortalWhenTheSessionHasOne)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
    Launch launch("theme = minimal\nappearance = dark\nrestore-tabs = false\n");
    // The path as the portal sends it, percent-encoded; the configuration takes it plain.
    const std::string program = launch.home.write("bin/my shell", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    fs::permissions(program, fs::perms::owner_all);
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(program)).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(uri.contains(QStringLiteral("my%20shell"))) << uri.toStdString();
    const auto configText = [&] { return test::readFile(launch.home.path / ".config/korvel/config"); };

    auto portal = std::make_unique<FakePortal>();
    ASSERT_TRUE(portal->start()) << portal->connection.lastError().message().toStdString();
    {
        auto delegate = std::make_shared<AppDelegate>(launchTiming(), nullptr);
        delegate->didFinishLaunching(false);
        ASSERT_FALSE(delegate->windows.empty());
        auto& workspace = *delegate->windows.front()->workspace;
        qt::ViewHostWidget* host = nullptr;
        ASSERT_NO_FATAL_FAILURE(openCustomShell(*delegate, host));
        auto* settings = delegate->settingsWindow->window();
        ui::Element* found = nullptr;

        // Answers that are no choice come first, each with a file all the same: none is taken.
        struct Case {
            const char* what;
            uint code;
            bool chosen;
        };
        const QString expectedParent = QGuiApplication::platformName() == QLatin1String("xcb")
                                         ? QStringLiteral("x11:") + QString::number(settings->winId(), 16)
                                         : QString();
        for (const Case& answer : {Case{"a cancel", 1, false}, Case{"an end otherwise", 2, false}, Case{"a choice", 0, true}}) {
            SCOPED_TRACE(answer.what);
            portal->setAnswer({answer.code, {{QStringLiteral("uris"), QStringList{uri}}}});
            // Dies when the portal's answer reaches the program's connection, right after the
            // program's own request has taken it.
            QPointer<QObject> answered = new QObject;
            ASSERT_TRUE(QDBusConnection::sessionBus().connect(portal->connection.baseService(), QString(), requestInterface,
                                                              QStringLiteral("Response"), answered.data(), SLOT(deleteLater())));
            const size_t asked = portal->requests().size();
            ASSERT_TRUE(pumpUntil([&] {
                found = host->host().findByLabel(localized("settings.terminal.shell.choose"));
                return found && found->environment.get<ui::IsEnabledKey>();
            }));
            click(host, found);
            ASSERT_TRUE(pumpUntil([&] { return !answered; }));
            const auto requests = portal->requests();
            ASSERT_EQ(requests.size(), asked + 1);
            EXPECT_EQ(requests.back().title.toStdString(), localized("settings.terminal.shell.choose"));
            EXPECT_EQ(requests.back().parentWindow.toStdString(), expectedParent.toStdString());
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(requests.back().token).hasMatch())
                << requests.back().token.toStdString();
            if (asked > 0) EXPECT_NE(requests.back().token, requests[asked - 1].token);
            EXPECT_FALSE(fileDialogIsOpen());
            if (answer.chosen) {
                EXPECT_TRUE(pumpUntil([&] { return configText().find("shell = " + program + "\n") != std::string::npos; })) << configText();
                EXPECT_TRUE(pumpUntil([&] { return workspace.configuration.shell == program; }));
            } else {
                EXPECT_EQ(configText().find("shell"), std::string::npos) << configText();
                EXPECT_FALSE(workspace.configuration.shell);
            }
        }
        EXPECT_EQ(configText().find("/bin/false"), std::string::npos) << configText();

        delegate->willTerminate();
        delegate->settingsWindow.reset();
        delegate->windows.clear();
    }
    // The name goes with the portal: the session has no file chooser again.
    portal.reset();
    EXPECT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(portalService).value());
    pumpUntil([] { return false; }, 300ms);
}

} // namespace
} // namespace korvel
