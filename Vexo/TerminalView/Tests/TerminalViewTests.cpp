// The terminal view in a window (Xvfb) on a real zsh with shell integration: typing and input
// methods, selection and the clipboards, links, drops, secure keyboard entry and block overlays.
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/Tests/TerminalTestApplication.h"
#include "Platform/Qt/KeyboardLayout.h"
#include "Vexo/TerminalView/SecureKeyboardEntry.h"
#include "Vexo/TerminalView/TerminalCanvas.h"
#include "Vexo/TerminalView/TerminalView.h"

#include "Vexo/Files/ShellQuoting.h"
#include "Vexo/Session/Tests/SessionTestSupport.h"

#include "Platform/Qt/QtMainExecutor.h"
#include "Resources/Localized.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <QWheelEvent>
#include <QScrollBar>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using testing::ZshSession;

void ensureApplication() { test::ensureTerminalApplication("vexo_terminalview_view_tests"); }

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) { return test::pumpUntil(done, limit); }

struct RecordingOpener : LinkOpening {
    std::vector<std::string> opened;
    void open(const std::string& url) override { opened.push_back(url); }
};

// A key of the US layout: its evdev code and whether it needs shift.
struct PhysicalKey {
    uint32_t evdev = 0;
    bool shift = false;
    int qtKey = 0;
};

PhysicalKey physicalKey(char c)
{
    static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint32_t starts[] = {2, 16, 30, 44};
    char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int r = 0; r < 4; ++r) {
        if (auto at = rows[r].find(lower); at != std::string::npos && (std::isalnum(static_cast<unsigned char>(c)))) {
            bool letter = std::isalpha(static_cast<unsigned char>(c));
            int qtKey = letter ? Qt::Key_A + (lower - 'a') : int(c);
            return {starts[r] + uint32_t(at), letter && std::isupper(static_cast<unsigned char>(c)), qtKey};
        }
    }
    static const std::map<char, std::pair<uint32_t, bool>> punctuation = {
        {' ', {57, false}}, {'-', {12, false}}, {'_', {12, true}}, {'=', {13, false}}, {'+', {13, true}},
        {'.', {52, false}}, {',', {51, false}}, {'/', {53, false}}, {';', {39, false}}, {':', {39, true}},
        {'\'', {40, false}}, {'"', {40, true}}, {'!', {2, true}},  {'$', {5, true}},   {'>', {52, true}},
        {'<', {51, true}},  {'|', {43, true}},  {'\\', {43, false}}, {'*', {9, true}}, {'(', {10, true}},
        {')', {11, true}},  {'&', {8, true}},   {'~', {41, true}},  {'?', {53, true}},
    };
    auto [code, shift] = punctuation.at(c);
    return {code, shift, int(c)};
}

void sendKey(QWidget* target, int qtKey, uint32_t evdev, Qt::KeyboardModifiers modifiers, const QString& text)
{
    uint32_t state = 0;
    if (modifiers & Qt::ShiftModifier) state |= 1;
    if (modifiers & Qt::ControlModifier) state |= 4;
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, evdev + 8, 0, state, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, evdev + 8, 0, state, text);
    QApplication::sendEvent(target, &release);
}

// Types like a user: one key event pair per character, then Return.
void typeLine(QWidget* target, const std::string& line, bool pressReturn = true)
{
    for (char c : line) {
        auto key = physicalKey(c);
        sendKey(target, key.qtKey, key.evdev, key.shift ? Qt::ShiftModifier : Qt::NoModifier, QString(QChar(c)));
    }
    if (pressReturn) {
        sendKey(target, Qt::Key_Return, 28, Qt::NoModifier, QStringLiteral("\r"));
    }
}

void sendMouse(QWidget* target, QEvent::Type type, QPointF point, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, point, target->mapToGlobal(point), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

class TerminalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        zsh = std::make_unique<ZshSession>(zshrc);
        view = std::make_unique<TerminalView>(Theme::minimal(Theme::Appearance::dark));
        opener = std::make_shared<RecordingOpener>();
        view->linkOpener = opener;
        view->resize(900, 520);
        view->attachSession(zsh->session);
        view->show();
        view->activateWindow();
        QApplication::setActiveWindow(view.get());
        view->setFocus();
        pumpUntil([&] { return view->isActiveWindow() && view->hasFocus(); }, 3s);
        zsh->waitForPrompt();
        ASSERT_TRUE(pumpUntil([&] { return view->cursor().has_value(); }))
            << "frames reach the view; cursor " << view->cursor().has_value() << " link " << view->isDisplayLinkRunning()
            << " changes " << view->hasChanges << " visible " << view->isVisible() << " lines " << lines().size();
    }

    void TearDown() override
    {
        view.reset();
        QCoreApplication::processEvents();
        zsh.reset();
    }

    std::vector<std::string> lines()
    {
        auto text = testing::await(zsh->session->withTerminal([](vt::Terminal& terminal) { return terminal.viewportText(); }));
        std::vector<std::string> result;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
        return result;
    }

    // The viewport row of the last line equal to `text`.
    std::optional<int> rowOf(const std::string& text)
    {
        auto all = lines();
        for (int i = static_cast<int>(all.size()) - 1; i >= 0; --i) {
            if (all[i] == text) {
                return i;
            }
        }
        return std::nullopt;
    }

    bool waitForLine(const std::string& text) { return pumpUntil([&] { return rowOf(text).has_value(); }); }

    // Lets the work already queued on the session finish and its answers reach the view, so a
    // check that something did not happen comes after it would have happened.
    void settle()
    {
        testing::await(zsh->session->withTerminal([](vt::Terminal&) { return 0; }));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }

    QPointF cellCenter(int column, int row)
    {
        auto [width, height] = view->cellPointSize();
        return {view->contentInsets().left + (column + 0.5) * width, view->contentInsets().top + (row + 0.5) * height};
    }

    std::string zshrc = "HISTFILE=$HOME/.zsh_history\nPS1='%# '\n";
    std::unique_ptr<ZshSession> zsh;
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<RecordingOpener> opener;
};

// zsh's own default prompt, which the integration turns into an empty row and the input line.
struct DefaultPromptTest : TerminalViewTest {
    DefaultPromptTest() { zshrc = "HISTFILE=$HOME/.zsh_history\n"; }
};

struct CustomPromptTest : TerminalViewTest {
    CustomPromptTest() { zshrc = "HISTFILE=$HOME/.zsh_history\nPROMPT='custom %~> '\n"; }
};

TEST_F(TerminalViewTest, typedKeysAndInputMethodTextReachTheShellAndAreDrawn)
{
    typeLine(view.get(), "echo Typed-Keys_1");
    ASSERT_TRUE(waitForLine("Typed-Keys_1"));

    // An input method composes (nothing is sent), then commits.
    typeLine(view.get(), "echo caf", false);
    QInputMethodEvent compose(QStringLiteral("e\u0301"), {});
    QApplication::sendEvent(view.get(), &compose);
    EXPECT_EQ(view->markedText(), "e\u0301");
    EXPECT_TRUE(pumpUntil([&] {
        auto all = lines();
        return !all.empty() && all.back().ends_with("echo caf");
    }, 3s));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u00E9"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(view->markedText(), "");
    sendKey(view.get(), Qt::Key_Return, 28, Qt::NoModifier, QStringLiteral("\r"));
    ASSERT_TRUE(waitForLine("caf\u00E9"));

    // The output row is drawn: its band holds glyph pixels in the text colour (white) on black.
    auto row = rowOf("Typed-Keys_1");
    ASSERT_TRUE(row);
    ASSERT_TRUE(pumpUntil([&] { return !view->hasChanges && !view->isDisplayLinkRunning(); }, 5s));
    QImage image = view->grabFramebuffer();
    auto [cellWidth, cellHeight] = view->cellPointSize();
    const double scale = view->devicePixelRatioF();
    int bright = 0, top = int(*row * cellHeight * scale), bottom = int((*row + 1) * cellHeight * scale);
    int right = int(12 * cellWidth * scale);
    for (int y = top; y < bottom && y < image.height(); ++y) {
        for (int x = 0; x < right && x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            bright += pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200;
        }
    }
    EXPECT_GT(bright, 40) << "glyphs of the output are drawn";
    // A row below the prompt is background only.
    int stray = 0;
    int empty = int((lines().size() + 2) * cellHeight * scale);
    for (int x = 0; x < right && empty < image.height(); ++x) {
        stray += image.pixelColor(x, empty).red() > 200;
    }
    EXPECT_EQ(stray, 0);
}

// The framebuffer keeps the last frame between paints: repaints the view did not ask for (the
// window's own, around it) show that frame unchanged, and a resize, which makes the framebuffer
// again, draws it at the new size.
TEST_F(TerminalViewTest, theLastFrameStaysThroughRepaintsAndIsDrawnAgainAfterAResize)
{
    typeLine(view.get(), "echo Kept-Frame");
    ASSERT_TRUE(waitForLine("Kept-Frame"));
    auto idle = [&] { return pumpUntil([&] { return !view->hasChanges && !view->isDisplayLinkRunning(); }, 5s); };
    ASSERT_TRUE(idle());
    const double scale = view->devicePixelRatioF();
    auto glyphPixels = [&](const QImage& image) {
        auto row = rowOf("Kept-Frame");
        auto [cellWidth, cellHeight] = view->cellPointSize();
        int bright = 0;
        const int top = int((row.value_or(-1) * cellHeight + view->contentInsets().top) * scale);
        for (int y = std::max(top, 0); row && y < top + int(cellHeight * scale) && y < image.height(); ++y)
            for (int x = 0; x < int(12 * cellWidth * scale) && x < image.width(); ++x)
                bright += image.pixelColor(x, y).lightness() > 200;
        return bright;
    };
    const QImage drawn = view->grabFramebuffer();
    ASSERT_GT(glyphPixels(drawn), 40);
    for (int i = 0; i < 3; ++i) {
        view->repaint();
        view->window()->update();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view->grabFramebuffer(), drawn) << "repaints around the view change nothing in it";

    view->resize(700, 400);
    ASSERT_TRUE(idle());
    const QImage resized = view->grabFramebuffer();
    EXPECT_EQ(resized.size(), QSize(int(std::lround(700 * scale)), int(std::lround(400 * scale))));
    EXPECT_GT(glyphPixels(resized), 40) << "the resized view is drawn";
}

// A resize that keeps the grid is the resize's own paint at the new size and nothing after it: no
// frame is read or drawn again. One to a new grid reaches the shell, and that grid's frame is drawn.
TEST_F(TerminalViewTest, aResizeInsideTheGridIsOnePaintAndANewGridReachesTheShell)
{
    typeLine(view.get(), "echo Sized-Frame");
    ASSERT_TRUE(waitForLine("Sized-Frame"));
    auto idle = [&] { return pumpUntil([&] { return !view->hasChanges && !view->isDisplayLinkRunning(); }, 5s); };
    ASSERT_TRUE(idle());
    const auto grid = view->grid;
    ASSERT_TRUE(grid);
    // The narrowest width that still holds the grid, a few pixels in from the present one.
    int width = view->width();
    while (view->gridSize(width - 1, view->height()) == *grid && width > view->width() - 40)
        --width;
    ASSERT_LT(width, view->width()) << "the view has room to spare beside its columns";
    view->recordsStatistics = true;
    const size_t frames = view->statistics.frames.size();
    view->resize(width, view->height());
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->hasChanges);
    EXPECT_FALSE(view->isDisplayLinkRunning()) << "no frame is asked for";
    ASSERT_TRUE(idle());
    EXPECT_EQ(view->statistics.frames.size(), frames) << "no frame is drawn after the resize's paint";
    EXPECT_EQ(view->grid, grid);
    const double scale = view->devicePixelRatioF();
    const QImage resized = view->grabFramebuffer();
    EXPECT_EQ(resized.width(), int(std::lround(width * scale)));
    auto row = rowOf("Sized-Frame");
    ASSERT_TRUE(row);
    auto [cellWidth, cellHeight] = view->cellPointSize();
    int bright = 0;
    const int top = int((*row * cellHeight + view->contentInsets().top) * scale);
    for (int y = top; y < top + int(cellHeight * scale) && y < resized.height(); ++y)
        for (int x = 0; x < int(12 * cellWidth * scale) && x < resized.width(); ++x)
            bright += resized.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(bright, 40) << "the resize's paint shows the text";

    view->resize(width - int(10 * cellWidth), view->height() - int(3 * cellHeight));
    QCoreApplication::processEvents();
    ASSERT_NE(view->grid, grid);
    const auto [columns, rows] = *view->grid;
    typeLine(view.get(), "echo Grid-$(stty size | tr ' ' x)");
    EXPECT_TRUE(waitForLine("Grid-" + std::to_string(rows) + "x" + std::to_string(columns))) << "the shell learns the new grid";
    ASSERT_TRUE(idle());
    EXPECT_GT(view->statistics.frames.size(), frames) << "the new grid's frames are drawn";
}

// The key event's text is what the key typed; the view's own keymap only fills in what text
// cannot say. Cases: a key whose scan code gives another character in the keymap, a scan code the
// keymap has no symbol for (a spare key a tool remapped for a moment).
TEST_F(TerminalViewTest, theKeyEventsTextWinsOverTheKeymap)
{
    typeLine(view.get(), "echo ", false);
    sendKey(view.get(), Qt::Key_Eacute, 3, Qt::NoModifier, QStringLiteral("\u00E9"));
    sendKey(view.get(), Qt::Key_unknown, 240, Qt::NoModifier, QStringLiteral("\u00DF"));
    sendKey(view.get(), Qt::Key_Return, 28, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(waitForLine("\u00E9\u00DF"));
}

// setxkbmap and xdotool change the X server's keymap; they act on the whole display, which the
// serial view tests have to themselves.
TEST_F(TerminalViewTest, aKeymapChangeOnTheServerIsNoticed)
{
    auto* layout = qt::KeyboardLayout::shared();
    ASSERT_NE(layout, nullptr) << "the tests run on X11";
    ASSERT_EQ(std::system("setxkbmap us"), 0);
    ASSERT_TRUE(pumpUntil([] { return qt::KeyboardLayout::shared() && qt::KeyboardLayout::shared()->character(11, 0) == U'2'; }));
    ASSERT_EQ(std::system("setxkbmap fr"), 0);
    struct Restore {
        ~Restore() { [[maybe_unused]] int ignored = std::system("setxkbmap us"); }
    } restore;
    EXPECT_TRUE(pumpUntil([] { return qt::KeyboardLayout::shared() && qt::KeyboardLayout::shared()->character(11, 0) == U'\u00E9'; }))
        << "the key right of 1 gives \u00E9 in the French layout";
}

// A program on the pty that prints, in hex, the bytes the next keys send.
struct KeyBytesTest : TerminalViewTest {
    KeyBytesTest()
    {
        zshrc = "HISTFILE=$HOME/.zsh_history\nPS1='%# '\n"
                "keybytes() { stty -icanon -isig -echo; [[ $2 == kitty ]] && printf '\\e[>1u'; print \"reading $3\";"
                " local b=$(head -c $1 | od -An -tx1 | tr -d ' \\n'); [[ $2 == kitty ]] && printf '\\e[<u';"
                " stty sane; print \"$3 $b\" }\n";
    }
};

// A layout can give a physical key another key's meaning (CapsLock made Escape for vim) and tools
// put keys on spare scan codes; the program gets the key the layout names. Text keys keep their
// physical key: Ctrl with a Cyrillic letter is still Ctrl+C.
TEST_F(KeyBytesTest, aKeyTheLayoutMovedSendsTheKeyItNames)
{
    struct Case {
        const char* tag;
        const char* mode;
        uint32_t evdev;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string bytes;
    };
    const Case cases[] = {
        {"capsescape", "legacy", 58, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "1b"},
        {"capsescapekitty", "kitty", 58, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), "1b5b323775"},
        {"sparefthirteen", "legacy", 247, Qt::Key_F13, Qt::NoModifier, QString(), "1b5b313b3250"},
        {"cyrillicctrlc", "legacy", 46, 0x0421, Qt::ControlModifier, QStringLiteral("\x03"), "03"},
    };
    for (const auto& c : cases) {
        typeLine(view.get(), "keybytes " + std::to_string(c.bytes.size() / 2) + " " + c.mode + " " + c.tag);
        ASSERT_TRUE(waitForLine(std::string("reading ") + c.tag)) << c.tag;
        sendKey(view.get(), c.qtKey, c.evdev, c.modifiers, c.text);
        ASSERT_TRUE(waitForLine(c.tag + std::string(" ") + c.bytes)) << c.tag << ": " << lines().back();
    }
}

TEST_F(TerminalViewTest, textATypingToolSendsArrivesWhole)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    ASSERT_TRUE(view->isActiveWindow() && view->hasFocus());
    QProcess tool;
    tool.start("xdotool", {"type", "--delay", "100", "echo A \u00E9 B"});
    ASSERT_TRUE(pumpUntil([&] { return tool.state() == QProcess::NotRunning; }, 20s));
    ASSERT_EQ(tool.exitCode(), 0);
    sendKey(view.get(), Qt::Key_Return, 28, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(waitForLine("A \u00E9 B")) << (lines().empty() ? "" : lines().back());
}

// The renderer is built once, at the scale of the screen the window opens on.
TEST(TerminalViewStartup, theRendererIsBuiltOnceAtTheWindowsScale)
{
    ensureApplication();
    auto session = testing::detachedSession(80, 24);
    TerminalView view(Theme::minimal(Theme::Appearance::dark));
    const auto* built = &view.renderer();
    bool drawn = false;
    view.onFirstFrame = [&] { drawn = true; };
    view.resize(400, 300);
    view.attachSession(session);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return drawn; }));
    EXPECT_EQ(&view.renderer(), built);
    EXPECT_DOUBLE_EQ(view.renderer().scale(), view.devicePixelRatioF());
    testing::await(session->close());
}

// A view not shown yet reads its shell's start-up screen: the first frame it draws once shown is
// the one with the prompt, not an empty one followed by a second.
TEST(TerminalViewStartup, theFirstFrameDrawnHasThePromptReadBeforeTheShow)
{
    ensureApplication();
    auto session = testing::detachedSession(80, 24);
    testing::feed(*session, "ready> ");
    TerminalView view(Theme::minimal(Theme::Appearance::dark));
    int drawn = 0;
    std::optional<int> firstAt;
    view.onFrame = [&] { ++drawn; };
    view.onFirstFrame = [&] { firstAt = drawn; };
    view.resize(400, 300);
    view.attachSession(session);
    ASSERT_TRUE(pumpUntil([&] { return view.hasPrompted(); })) << "nothing read before the show";
    EXPECT_FALSE(view.isVisible());
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return firstAt.has_value(); }));
    EXPECT_EQ(*firstAt, 1);
    EXPECT_GT(view.renderer().rowCount(), 0);
    testing::await(session->close());
}

// The window waits for the prompt a view not shown yet reads: a change there is read at once, not a
// refresh after the screen read before it. The shell holds its prompt back until the test opens
// its gate.
TEST(TerminalViewStartup, aChangeBeforeThePromptIsReadAtOnce)
{
    ensureApplication();
    testing::ZshSession zsh("while [[ ! -p $HOME/gate ]]; do sleep 0.01; done\nread -r _ < $HOME/gate\n");
    TerminalView view(Theme::minimal(Theme::Appearance::dark));
    view.resize(400, 300);
    view.attachSession(zsh.session);
    ASSERT_TRUE(pumpUntil([&] { return view.cursor().has_value(); })) << "the screen before the prompt was never read";
    ASSERT_FALSE(view.hasPrompted());
    // The frame clock runs towards the next refresh from the frame just read, unless this
    // machine took longer than that to get here.
    if (!view.isDisplayLinkRunning()) {
        GTEST_SKIP() << "the frame clock stopped before the change came";
    }
    view.markChanged();
    EXPECT_EQ(view.nextTickIn(), std::chrono::milliseconds(0));

    const auto gate = zsh.home.path / "gate";
    ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
    std::ofstream(gate) << "open\n";
    EXPECT_TRUE(pumpUntil([&] { return view.hasPrompted(); })) << "the prompt was not read before the show";
    EXPECT_FALSE(view.isVisible());
}

// A window on screen with a view already in it, as the window of a tab that opens another.
struct ShownWindow {
    std::shared_ptr<Session> shownSession = testing::detachedSession(80, 24);
    QWidget window;
    TerminalView* shown = nullptr;

    ShownWindow()
    {
        window.resize(480, 320);
        shown = new TerminalView(Theme::minimal(Theme::Appearance::dark), &window);
        shown->setGeometry(0, 0, 480, 320);
        shown->attachSession(shownSession);
        window.show();
    }

    bool isOnScreen() const { return window.windowHandle() && window.windowHandle()->isExposed() && shown->cursor().has_value(); }

    // A new tab's view over the shown one, not yet shown.
    TerminalView* makeView()
    {
        auto* view = new TerminalView(Theme::minimal(Theme::Appearance::dark), &window);
        view->setGeometry(0, 0, 480, 320);
        return view;
    }
    // Given its session and shown in one go, in place of the shown view, as the window shows a new tab.
    void showInstead(TerminalView* view, std::shared_ptr<Session> session)
    {
        view->attachSession(std::move(session));
        shown->hide();
        view->show();
    }
};

std::shared_ptr<Session> promptedSession()
{
    auto session = testing::detachedSession(80, 24);
    testing::feed(*session, "ready> ");
    return session;
}

// Each composition of the window with the new view in it, and how many frames the view had drawn by then.
struct Compositions {
    int drawn = 0;
    std::vector<int> drawnAt;

    // The window's canvas, which its shown view has drawn into.
    Compositions(TerminalView& view, QWidget& window)
    {
        view.onFrame = [this] { ++drawn; };
        auto* canvas = TerminalCanvas::existing(&window);
        EXPECT_NE(canvas, nullptr);
        QObject::connect(canvas, &QOpenGLWidget::frameSwapped, [this, canvas, &view] {
            if (canvas->holder() == &view) drawnAt.push_back(drawn);
        });
    }
};

// A view shown into a window already on screen before its first frame has come (a new tab, shown
// as soon as it is made) holds back the window's repaint until that frame is drawn: the window is
// composed once, with the prompt, not first with an empty terminal and then again.
TEST(TerminalViewStartup, aViewShownIntoAWindowOnScreenIsComposedFirstWithItsFrame)
{
    ensureApplication();
    ShownWindow host;
    ASSERT_TRUE(pumpUntil([&] { return host.isOnScreen(); }));
    auto session = promptedSession();
    auto* view = host.makeView();
    Compositions compositions(*view, host.window);
    host.showInstead(view, session);
    ASSERT_TRUE(pumpUntil([&] { return compositions.drawn > 0 && !compositions.drawnAt.empty(); }));
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(compositions.drawnAt, std::vector<int>{1}) << "composed before its first frame was drawn, or composed again";
    EXPECT_GT(view->renderer().rowCount(), 0);
    delete view;
    testing::await(session->close());
}

// A session slow to answer holds the window back only a moment: the window is composed with the
// view before its first frame, and again once the frame has come.
TEST(TerminalViewStartup, aSlowFirstFrameHoldsTheWindowOnlyAMoment)
{
    ensureApplication();
    ShownWindow host;
    ASSERT_TRUE(pumpUntil([&] { return host.isOnScreen(); }));
    auto session = promptedSession();
    std::atomic<bool> busy = false;
    auto blocking = std::async(std::launch::async, [&] {
        testing::onStrand(*session, [&] {
            busy = true;
            std::this_thread::sleep_for(3s);
        });
    });
    while (!busy) std::this_thread::sleep_for(1ms);
    auto* view = host.makeView();
    Compositions compositions(*view, host.window);
    host.showInstead(view, session);
    ASSERT_TRUE(pumpUntil([&] { return !compositions.drawnAt.empty(); }));
    EXPECT_EQ(blocking.wait_for(0s), std::future_status::timeout) << "the window waited for the frame";
    EXPECT_EQ(compositions.drawnAt.front(), 0);
    blocking.get();
    EXPECT_TRUE(pumpUntil([&] { return compositions.drawn > 0 && compositions.drawnAt.back() > 0; }));
    delete view;
    testing::await(session->close());
}

// Frames are paced while output floods; the line after the flood still reaches the screen, and
// the frame clock stops once the screen is still.
TEST_F(TerminalViewTest, theLastLineAfterAFloodIsShown)
{
    zsh->type("seq 1 300000; echo FLOOD-$((6 * 7))-END");
    EXPECT_TRUE(pumpUntil([&] { return rowOf("FLOOD-42-END").has_value(); }, 90s)) << (lines().empty() ? "" : lines().back());
    EXPECT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 10s));
    EXPECT_TRUE(rowOf("FLOOD-42-END").has_value());
}

// Keys typed into a flood leave its frames paced, so the drawing keeps to its share of the CPU
// (seen at each drawn frame by when the next one is due); each key's answer, here the terminal's
// echo, is read at once instead.
TEST_F(TerminalViewTest, keysTypedIntoAFloodKeepItsPaceAndTheirAnswersAreReadAtOnce)
{
    const auto refresh = std::chrono::milliseconds(int(1000.0 / std::max(1.0, view->screen()->refreshRate())) + 1);
    typeLine(view.get(), "yes FLOODING");
    ASSERT_TRUE(pumpUntil([&] { return view->nextTickIn() > 2 * refresh; }, 30s)) << "frames never paced";
    std::vector<std::chrono::milliseconds> dueAtFrames;
    view->onFrame = [&] { dueAtFrames.push_back(view->nextTickIn().value_or(std::chrono::milliseconds::max())); };
    const auto answersBefore = view->answersRead();
    for (int key = 0; key < 30; ++key) {
        sendKey(view.get(), Qt::Key_X, 45, Qt::NoModifier, QStringLiteral("x"));
        pumpUntil([] { return false; }, 60ms);
    }
    view->onFrame = nullptr;
    const auto paced = std::count_if(dueAtFrames.begin(), dueAtFrames.end(), [&](auto due) { return due > 2 * refresh; });
    EXPECT_GT(paced, 0) << "typing brought back the refresh rate";
    EXPECT_GT(view->answersRead(), answersBefore) << "no key's answer was read at once";
    sendKey(view.get(), Qt::Key_C, 46, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 30s));
}

TEST_F(TerminalViewTest, mouseSelectionFillsThePrimarySelectionAndCopies)
{
    zsh->type("echo SELECTME");
    ASSERT_TRUE(waitForLine("SELECTME"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));
    int row = *rowOf("SELECTME");
    QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(0, row), Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(4, row), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(7, row), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(7, row), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "SELECTME"; }, 5s))
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "before") << "selecting alone does not copy";

    // Ctrl+Shift+C copies; a bare Ctrl+C would go to the shell.
    sendKey(view.get(), Qt::Key_C, 46, Qt::ControlModifier | Qt::ShiftModifier, QString());
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard) == "SELECTME"; }, 5s));

    // Middle click pastes the primary selection at the prompt.
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(2, row + 1), Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(2, row + 1), Qt::MiddleButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] {
        auto all = lines();
        return !all.empty() && all.back().ends_with("SELECTME") && all.back() != "SELECTME";
    }, 5s));
}

// A drag that leaves the grid holds its end on the grid's edge: past the right edge the selection
// runs to the row's end, below the last row it runs down to the last row. Each drag's first motion
// is already outside, where no cell lies under the pointer.
TEST_F(TerminalViewTest, aDragPastTheGridsEdgeSelectsToTheEdge)
{
    zsh->type("echo DRAGEDGE-text");
    ASSERT_TRUE(waitForLine("DRAGEDGE-text"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));
    const int row = *rowOf("DRAGEDGE-text");
    // Each drag starts in a cell of its own: a press where the last one was would be a double click.
    struct Case {
        const char* name;
        int startColumn;
        QPointF end;
        std::string selected; // the selection's start
    } cases[] = {
        {"past the right edge", 0, QPointF(view->width() + 40, cellCenter(0, row).y()), "DRAGEDGE-text"},
        {"below the window", 9, QPointF(cellCenter(3, row).x(), view->height() + 40), "text\n"},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Selection);
        sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(c.startColumn, row), Qt::LeftButton, Qt::LeftButton);
        sendMouse(view.get(), QEvent::MouseMove, c.end, Qt::NoButton, Qt::LeftButton);
        sendMouse(view.get(), QEvent::MouseButtonRelease, c.end, Qt::LeftButton, Qt::NoButton);
        EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString().starts_with(c.selected); }, 5s))
            << c.name << ": " << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();
    }
}

// A click whose pointer shakes a pixel inside the pressed cell is a click: it selects nothing and
// leaves the primary selection to its owner. Crossing into the next cell, even by two pixels, is
// a drag that selects both cells.
TEST_F(TerminalViewTest, aClickThatJittersInItsCellSelectsNothing)
{
    zsh->type("echo JITTER");
    ASSERT_TRUE(waitForLine("JITTER"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));
    const int row = *rowOf("JITTER");
    QGuiApplication::clipboard()->setText(QStringLiteral("PRIMARY-KEEP"), QClipboard::Selection);
    const QPointF at = cellCenter(2, row);
    sendMouse(view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, at + QPointF(1, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, at + QPointF(1, 0), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_EQ(testing::await(zsh->session->selectionText(std::nullopt)), std::nullopt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "PRIMARY-KEEP");

    // Away from the first click, which a press near it would make a double click.
    const double boundary = cellCenter(5, row).x() - view->cellPointSize().first / 2;
    const QPointF before(boundary - 1, at.y()), after(boundary + 1, at.y());
    sendMouse(view.get(), QEvent::MouseButtonPress, before, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, after, Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, after, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "ER"; }, 5s))
        << QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString();

    // A program that tracks the mouse by the pixel is still told of the jitter.
    zsh->type("printf '\\e[?1002h\\e[?1016h'; stty raw -echo; timeout 5 cat > reports; stty sane; printf '\\e[?1016l\\e[?1002l'");
    ASSERT_TRUE(pumpUntil([&] {
        return testing::await(zsh->session->withTerminal([](vt::Terminal& t) { return t.inputModes().mouseFormat == vt::MouseFormat::sgrPixels; }));
    }));
    sendMouse(view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, at + QPointF(1, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, at + QPointF(1, 0), Qt::LeftButton, Qt::NoButton);
    auto reports = [&] {
        std::ifstream file(zsh->home.path / "reports", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_TRUE(pumpUntil([&] { return reports().find("\x1b[<32;") != std::string::npos; }, 4s)) << reports();
}

TEST_F(TerminalViewTest, clearDropsTheSelectionSoCopyNeverTakesNewOutput)
{
    zsh->type("echo AAAA-selected-text");
    ASSERT_TRUE(waitForLine("AAAA-selected-text"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));
    int row = *rowOf("AAAA-selected-text");
    for (int click = 0; click < 2; ++click) {
        sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(2, row), Qt::LeftButton, Qt::LeftButton);
        sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(2, row), Qt::LeftButton, Qt::NoButton);
    }
    ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == "AAAA-selected-text"; }, 5s));

    zsh->type("clear; echo SECRET-token-xyz other");
    ASSERT_TRUE(waitForLine("SECRET-token-xyz other"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"), QClipboard::Clipboard);
    sendKey(view.get(), Qt::Key_C, 46, Qt::ControlModifier | Qt::ShiftModifier, QString());
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Clipboard), "before");
    EXPECT_EQ(testing::await(zsh->session->selectionText(std::nullopt)), std::nullopt);
}

TEST_F(TerminalViewTest, ctrlClickOpensLinksThroughTheOpenerOnlyForSafeSchemes)
{
    zsh->type("echo https://example.com/page");
    ASSERT_TRUE(waitForLine("https://example.com/page"));
    zsh->type("printf '\\e]8;;javascript:alert(1)\\e\\\\CLICKME\\e]8;;\\e\\\\\\n'");
    ASSERT_TRUE(waitForLine("CLICKME"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));

    int row = *rowOf("https://example.com/page");
    // Without Ctrl nothing is underlined.
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(5, row), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_FALSE(view->hoveredURL());
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(5, row), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return view->hoveredURL().has_value(); }));
    EXPECT_EQ(view->hoveredURL()->second.url, "https://example.com/page");
    EXPECT_EQ(view->hoveredURL()->first, row);
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(5, row), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(5, row), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://example.com/page"}));

    // An OSC 8 link with a scheme that would run something is underlined but never opened.
    int linkRow = *rowOf("CLICKME");
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(2, linkRow), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return view->hoveredURL() && view->hoveredURL()->first == linkRow; }));
    EXPECT_EQ(view->hoveredURL()->second.url, "javascript:alert(1)");
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(2, linkRow), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(2, linkRow), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(opener->opened.size(), 1u);

    // Releasing Ctrl removes the underline.
    sendKey(view.get(), Qt::Key_Control, 29, Qt::NoModifier, QString());
    EXPECT_TRUE(pumpUntil([&] { return !view->hoveredURL(); }, 3s));
}

// Link text that reads as one site's address while the link leads to another: the click opens
// what the user read, and the underline sits under it alone.
TEST_F(TerminalViewTest, ctrlClickOnLinkTextNamingAnotherSiteOpensTheWrittenAddress)
{
    zsh->type("printf '\\e]8;;https://e.vil/login\\e\\\\see https://good.example\\e]8;;\\e\\\\\\n'");
    ASSERT_TRUE(waitForLine("see https://good.example"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));

    int row = *rowOf("see https://good.example");
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(10, row), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return view->hoveredURL().has_value(); }));
    EXPECT_EQ(view->hoveredURL()->second, (DetectedURL{"https://good.example", {4, 24}}));
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(10, row), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(10, row), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://good.example"}));

    // The rest of the link's text names nothing: no underline, and the click is not taken.
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(1, row), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(pumpUntil([&] { return !view->hoveredURL(); }, 3s));
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(1, row), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(1, row), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    settle();
    EXPECT_EQ(opener->opened.size(), 1u);
}

TEST_F(TerminalViewTest, ctrlClickOnAnotherHostsFileOpensNothing)
{
    std::vector<std::string> followed;
    view->onFollowPath = [&](const std::string& url) { followed.push_back(url); };
    zsh->type("printf '\\e]8;id=a;file://otherhost/etc/shadow\\e\\\\REMOTEFILE\\e]8;;\\e\\\\\\n'");
    ASSERT_TRUE(waitForLine("REMOTEFILE"));
    zsh->type("echo file://otherhost/etc/passwd");
    ASSERT_TRUE(waitForLine("file://otherhost/etc/passwd"));
    zsh->type("printf '\\e]8;;file://localhost/etc/hosts\\e\\\\LOCALFILE\\e]8;;\\e\\\\\\n'");
    ASSERT_TRUE(waitForLine("LOCALFILE"));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));

    auto ctrlClick = [&](int column, int row) {
        sendMouse(view.get(), QEvent::MouseMove, cellCenter(column, row), Qt::NoButton, Qt::NoButton, Qt::ControlModifier);
        EXPECT_TRUE(pumpUntil([&] { return view->hoveredURL() && view->hoveredURL()->first == row; })) << row;
        sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(column, row), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(column, row), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        settle();
    };
    ctrlClick(3, *rowOf("REMOTEFILE"));
    ctrlClick(10, *rowOf("file://otherhost/etc/passwd"));
    EXPECT_TRUE(followed.empty());
    EXPECT_TRUE(opener->opened.empty());
    ctrlClick(3, *rowOf("LOCALFILE"));
    EXPECT_EQ(followed, (std::vector<std::string>{"file://localhost/etc/hosts"}));
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(TerminalViewTest, aDroppedFileTypesItsEscapedPath)
{
    auto file = zsh->home.path / "two words.txt";
    std::ofstream(file) << "x";
    QMimeData text;
    text.setText("just text");
    QPointF at = cellCenter(3, 3);
    QDragEnterEvent textEnter(at.toPoint(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &textEnter);
    EXPECT_FALSE(textEnter.isAccepted()) << "text is not a file drop";

    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    const std::string typed = shellEscapedPath(file.string());
    EXPECT_NE(typed.find("two\\ words.txt"), std::string::npos);
    EXPECT_TRUE(pumpUntil([&] {
        auto all = lines();
        return !all.empty() && all.back().find(typed) != std::string::npos;
    }));
    // Nothing ran: the shell still waits at the same prompt.
    EXPECT_FALSE(view->isCommandRunning());
}

TEST_F(TerminalViewTest, aPasswordPromptTurnsSecureKeyboardEntryOnAndOff)
{
    ASSERT_TRUE(view->isActiveWindow() && view->hasFocus()) << "the window must be active for this test";
    EXPECT_EQ(SecureKeyboardEntry::shared().count(), 0);
    // The prompt text comes after zsh turned echo off, so the session sees the change with output.
    typeLine(view.get(), "read -s 'secret?Password: '");
    ASSERT_TRUE(pumpUntil([&] { return view->hasSecureInput(); })) << "the password prompt is seen";
    EXPECT_TRUE(view->isReadingPassword());
    EXPECT_EQ(SecureKeyboardEntry::shared().count(), 1);
    EXPECT_EQ(QWidget::keyboardGrabber(), view.get());

    typeLine(view.get(), "hunter2");
    ASSERT_TRUE(pumpUntil([&] { return !view->hasSecureInput(); }));
    EXPECT_EQ(SecureKeyboardEntry::shared().count(), 0);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    zsh->type("echo \"got $secret\"");
    EXPECT_TRUE(waitForLine("got hunter2"));
}

// One key going down or up, as the X server reports it.
void sendKeyEvent(QWidget* target, QEvent::Type type, int qtKey, uint32_t evdev, Qt::KeyboardModifiers modifiers,
                  const QString& text = {})
{
    QKeyEvent event(type, qtKey, modifiers, evdev + 8, 0, 0, text);
    QApplication::sendEvent(target, &event);
}

// Window managers' shortcuts (Alt+Tab, Super+...) grab their keys passively, which only fires while no
// client holds an active keyboard grab: a held Alt or Super gives the grab back until it is up again.
TEST_F(TerminalViewTest, aHeldWindowManagerModifierGivesBackThePasswordGrab)
{
    ASSERT_TRUE(view->isActiveWindow() && view->hasFocus()) << "the window must be active for this test";
    typeLine(view.get(), "read -s 'secret?Password: '");
    ASSERT_TRUE(pumpUntil([&] { return view->hasSecureInput(); }));
    ASSERT_EQ(QWidget::keyboardGrabber(), view.get());
    auto& entry = SecureKeyboardEntry::shared();

    struct Modifier {
        int key;
        uint32_t evdev;
        Qt::KeyboardModifier modifier;
    };
    for (auto [key, evdev, modifier] : {Modifier{Qt::Key_Alt, 56, Qt::AltModifier}, Modifier{Qt::Key_Alt, 100, Qt::AltModifier},
                                        Modifier{Qt::Key_Super_L, 125, Qt::MetaModifier}, Modifier{Qt::Key_Meta, 125, Qt::MetaModifier}}) {
        SCOPED_TRACE(evdev);
        sendKeyEvent(view.get(), QEvent::KeyPress, key, evdev, modifier);
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the window manager gets the keyboard while it is held";
        EXPECT_TRUE(entry.isEnabled() && entry.isYielding());
        EXPECT_EQ(entry.count(), 1);
        sendKeyEvent(view.get(), QEvent::KeyRelease, key, evdev, Qt::NoModifier);
        EXPECT_EQ(QWidget::keyboardGrabber(), view.get()) << "taken again once it is up";
        EXPECT_FALSE(entry.isYielding());
    }

    // Other modifiers and plain typing keep the grab.
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Shift, 42, Qt::ShiftModifier);
    sendKeyEvent(view.get(), QEvent::KeyRelease, Qt::Key_Shift, 42, Qt::NoModifier);
    typeLine(view.get(), "ab", false);
    EXPECT_EQ(QWidget::keyboardGrabber(), view.get());

    // The release went to the window manager (its switcher came back here): the next plain key
    // retakes the grab, and a key typed with Alt still down does not.
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Alt, 56, Qt::AltModifier);
    ASSERT_EQ(QWidget::keyboardGrabber(), nullptr);
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Tab, 15, Qt::AltModifier, QStringLiteral("\t"));
    sendKeyEvent(view.get(), QEvent::KeyRelease, Qt::Key_Tab, 15, Qt::AltModifier, QStringLiteral("\t"));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    typeLine(view.get(), "c", false);
    EXPECT_EQ(QWidget::keyboardGrabber(), view.get());

    // Another holder of the count: giving back and retaking leave the count alone, and the grab
    // stays until the last holder is done.
    entry.enable(view.get());
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Super_L, 125, Qt::MetaModifier);
    entry.disable(view.get());
    EXPECT_EQ(entry.count(), 1);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    sendKeyEvent(view.get(), QEvent::KeyRelease, Qt::Key_Super_L, 125, Qt::NoModifier);
    EXPECT_EQ(QWidget::keyboardGrabber(), view.get());

    typeLine(view.get(), "d");
    ASSERT_TRUE(pumpUntil([&] { return !view->hasSecureInput(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(entry.count(), 0);
    // Once off, a held Alt changes nothing.
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Alt, 56, Qt::AltModifier);
    sendKeyEvent(view.get(), QEvent::KeyRelease, Qt::Key_Alt, 56, Qt::NoModifier);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_FALSE(entry.isYielding());
    // The keys typed around the modifiers reached the password (without a window manager here,
    // Alt+Tab went in between them).
    zsh->type("echo \"got [${secret[1,2]}|${secret[-2,-1]}]\"");
    EXPECT_TRUE(waitForLine("got [ab|cd]"));
}

// Alt+Tab switched to another window while Alt was held: the grab is not taken for a window that is
// no longer active, and it comes back when the window does.
TEST_F(TerminalViewTest, theWindowLosingActivationWhileAltIsHeldDoesNotRetakeTheGrab)
{
    ASSERT_TRUE(view->isActiveWindow() && view->hasFocus()) << "the window must be active for this test";
    typeLine(view.get(), "read -s 'secret?Password: '");
    ASSERT_TRUE(pumpUntil([&] { return view->hasSecureInput(); }));
    sendKeyEvent(view.get(), QEvent::KeyPress, Qt::Key_Alt, 56, Qt::AltModifier);
    ASSERT_EQ(QWidget::keyboardGrabber(), nullptr);

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(pumpUntil([&] { return other.isActiveWindow() && !view->isActiveWindow(); }, 3s));
    ASSERT_TRUE(pumpUntil([&] { return !view->hasSecureInput(); }));
    EXPECT_EQ(SecureKeyboardEntry::shared().count(), 0);
    sendKeyEvent(view.get(), QEvent::KeyRelease, Qt::Key_Alt, 56, Qt::NoModifier);
    typeLine(view.get(), "x", false);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr) << "the other window keeps the keyboard";

    // Back again: the end of the window manager's grab can make the window look active for a
    // moment, so the grab waits for a key to reach it, which only the focused window gets.
    view->activateWindow();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(pumpUntil([&] { return view->hasSecureInput(); }));
    EXPECT_EQ(SecureKeyboardEntry::shared().count(), 1);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    typeLine(view.get(), "y", false);
    EXPECT_EQ(QWidget::keyboardGrabber(), view.get());
    typeLine(view.get(), "");
    ASSERT_TRUE(pumpUntil([&] { return !view->hasSecureInput(); }));
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(TerminalViewTest, blockOverlaysShowExitStatusAndJumpsMoveBetweenCommands)
{
    zsh->type("false");
    zsh->type("true");
    ASSERT_TRUE(pumpUntil([&] {
        int ended = 0;
        for (const auto& placement : view->blocks()) {
            ended += placement.block.exitCode.has_value();
        }
        return ended >= 2 && !view->isCommandRunning();
    }));
    std::optional<int> failedID, succeededID;
    for (const auto& placement : view->blocks()) {
        if (placement.block.exitCode == 1) failedID = placement.block.id;
        if (placement.block.exitCode == 0) succeededID = placement.block.id;
    }
    ASSERT_TRUE(failedID && succeededID);
    ASSERT_TRUE(pumpUntil([&] { return view->overlays().statuses.contains(*failedID); }));
    EXPECT_EQ(view->overlays().statuses.size(), 1u) << "only the failed command gets a status chip";
    auto* chip = view->overlays().statuses.at(*failedID).data();
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(chip->isVisible());
    EXPECT_TRUE(chip->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks go through to the terminal";
    EXPECT_NE(chip->host().find(localizedFormat("commandStatus.exitCode.minimal ", 1)), nullptr);
    // A quick successful command leaves no last-command chip.
    EXPECT_FALSE(view->overlays().lastCommand.has_value());

    // Ctrl+Shift+Up jumps to the previous command, and again to the one before.
    sendKey(view.get(), Qt::Key_Up, 103, Qt::ControlModifier | Qt::ShiftModifier, QString());
    ASSERT_TRUE(pumpUntil([&] { return view->jumpHighlight() && view->jumpHighlight()->id == *succeededID; }));
    EXPECT_TRUE(pumpUntil([&] { return view->overlays().chip.has_value(); }));
    view->jumpToPreviousCommand();
    ASSERT_TRUE(pumpUntil([&] { return view->jumpHighlight() && view->jumpHighlight()->id == *failedID; }));
    EXPECT_EQ(view->overlays().chip->first, Session::JumpDirection::previous);
    view->jumpToNextCommand();
    ASSERT_TRUE(pumpUntil([&] { return view->jumpHighlight() && view->jumpHighlight()->id == *succeededID; }));
    EXPECT_TRUE(pumpUntil([&] { return view->overlays().chip && view->overlays().chip->first == Session::JumpDirection::next; }));
    // The highlight fades away after 1.5 seconds and takes the chip with it.
    EXPECT_TRUE(pumpUntil([&] { return !view->jumpHighlight() && !view->overlays().chip; }, 5s));

    // Hovering a block shows its toolbar, which offers running the (trusted) command again.
    const TerminalFrame::BlockPlacement* failed = nullptr;
    for (const auto& placement : view->blocks()) {
        if (placement.block.id == *failedID) failed = &placement;
    }
    ASSERT_NE(failed, nullptr);
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(10, int(failed->commandRow)), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(pumpUntil([&] { return view->overlays().toolbar.has_value(); }));
    EXPECT_EQ(view->overlays().toolbar->first.id, *failedID);
    EXPECT_TRUE(view->overlays().toolbar->first.canRunAgain);
    EXPECT_FALSE(view->overlays().toolbar->second->testAttribute(Qt::WA_TransparentForMouseEvents));
    sendMouse(view.get(), QEvent::MouseMove, QPointF(5, view->height() - 3), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return !view->overlays().toolbar.has_value(); }));
}

// Running a block again runs its command alone, whatever was left typed at the prompt.
TEST_F(TerminalViewTest, runAgainReplacesWhatIsTypedAtThePrompt)
{
    zsh->type("echo once");
    const TerminalFrame::BlockPlacement* once = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        once = nullptr;
        for (const auto& placement : view->blocks())
            if (placement.block.command == "echo once" && placement.block.exitCode) once = &placement;
        return once && !view->isCommandRunning();
    }));
    const int row = int(once->commandRow);
    typeLine(view.get(), "echo partial", false);
    ASSERT_TRUE(pumpUntil([&] {
        auto all = lines();
        return std::any_of(all.begin(), all.end(), [](const std::string& line) { return line.ends_with("echo partial"); });
    }));

    sendMouse(view.get(), QEvent::MouseMove, cellCenter(10, row), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(pumpUntil([&] { return view->overlays().toolbar.has_value(); }));
    auto* toolbar = view->overlays().toolbar->second.data();
    toolbar->refresh();
    auto& host = toolbar->host();
    auto* button = host.find(localized("blockToolbar.runAgain.minimal"));
    if (!button) button = host.find(localized("blockToolbar.runAgain.classic"));
    ASSERT_NE(button, nullptr);
    const ui::Point centre = host.toWindow(button, {button->frame.midX(), button->frame.midY()});
    sendMouse(toolbar, QEvent::MouseButtonPress, QPointF(centre.x, centre.y), Qt::LeftButton, Qt::LeftButton);
    sendMouse(toolbar, QEvent::MouseButtonRelease, QPointF(centre.x, centre.y), Qt::LeftButton, Qt::NoButton);

    ASSERT_TRUE(pumpUntil([&] {
        int ran = 0;
        for (const auto& placement : view->blocks())
            ran += placement.block.command == "echo once" && placement.block.exitCode.has_value();
        return ran == 2 && !view->isCommandRunning();
    })) << "the command ran again";
    for (const auto& placement : view->blocks())
        EXPECT_EQ(placement.block.command.find("partial"), std::string::npos) << placement.block.command;
}

// A right prompt runs the command line to the edge of the terminal.
struct RightPromptTest : TerminalViewTest {
    RightPromptTest() { zshrc = "HISTFILE=$HOME/.zsh_history\nPS1='%# '\nRPROMPT='%*'\n"; }
};

TEST_F(RightPromptTest, theExitChipKeepsInsideTheTerminalBeforeTheRightPrompt)
{
    zsh->type("false");
    std::optional<int> failedID;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& placement : view->blocks())
            if (placement.block.exitCode == 1) failedID = placement.block.id;
        return failedID && view->overlays().statuses.contains(*failedID);
    }));
    auto* chip = view->overlays().statuses.at(*failedID).data();
    ASSERT_NE(chip, nullptr);
    auto [cellWidth, cellHeight] = view->cellPointSize();
    const double left = view->contentInsets().left;
    // The time stands in the last eight columns but one; the chip sits between the command and it.
    const int columns = view->grid->first;
    EXPECT_LE(chip->x() + chip->width(), left + (columns - 9) * cellWidth) << chip->x() << " " << chip->width();
    EXPECT_GE(chip->x(), left + 7 * cellWidth);
}

TEST_F(DefaultPromptTest, theWidgetRowSitsOnTheEmptyRowAboveTheInputLine)
{
    zsh->type("echo OUT");
    ASSERT_TRUE(waitForLine("OUT"));
    ASSERT_TRUE(pumpUntil([&] { return view->prompt() && view->prompt()->row > *rowOf("OUT") && view->overlays().widgetRow; }));
    EXPECT_EQ(lines().at(size_t(view->prompt()->row)), "");
}

// With a prompt of the user's own the row above the input line is the last line of output: the
// widget row and the last command's chip must not cover it.
TEST_F(CustomPromptTest, theWidgetRowNeverCoversOutput)
{
    zsh->type("sleep 2; echo LAST-OUTPUT");
    ASSERT_TRUE(waitForLine("LAST-OUTPUT"));
    const int outputRow = *rowOf("LAST-OUTPUT");
    ASSERT_TRUE(pumpUntil([&] {
        return view->prompt() && view->prompt()->row == outputRow && view->prompt()->lastBlock &&
               view->prompt()->lastBlock->exitCode && !view->hasChanges && !view->isDisplayLinkRunning();
    }));
    settle();
    EXPECT_FALSE(view->overlays().widgetRow.has_value());
    EXPECT_FALSE(view->overlays().lastCommand.has_value()) << "the slow command's chip sits on the same row";
}

TEST_F(TerminalViewTest, contextMenuOffersPathItemsThenTheTerminalCommands)
{
    auto file = zsh->home.path / "notes.txt";
    std::ofstream(file) << "x";
    int revealed = 0;
    view->pathMenuItems = [&revealed](std::string url) -> asio::awaitable<std::vector<PathMenuItem>> {
        co_return std::vector<PathMenuItem>{{"Reveal " + url.substr(url.rfind('/') + 1), false, true, [&revealed] { ++revealed; }},
                                            {"Inspect", true, false, {}}};
    };
    zsh->type("echo " + file.string());
    ASSERT_TRUE(waitForLine(file.string()));
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s));
    auto titles = [&] {
        std::vector<std::string> result;
        for (const auto& entry : view->lastContextMenu()) {
            result.push_back(entry.isSeparator ? "-" : entry.title + (entry.isEnabled ? "" : " (off)"));
        }
        return result;
    };

    int row = *rowOf(file.string());
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    ASSERT_TRUE(pumpUntil([] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard).isEmpty(); }));
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(8, row), Qt::RightButton, Qt::RightButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(8, row), Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(pumpUntil([&] { return !view->lastContextMenu().empty(); }));
    const std::string copy = localized("terminalMenu.copy"), paste = localized("terminalMenu.paste"),
                      all = localized("terminalMenu.selectAll"), find = localized("terminalMenu.find");
    auto shown = titles();
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], "Reveal notes.txt");
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()),
              (std::vector<std::string>{"-", "Inspect (off)", "-", copy + " (off)", paste + " (off)", all, "-", find}))
        << "nothing selected, nothing on the clipboard";
    view->lastContextMenu()[0].action();
    EXPECT_EQ(revealed, 1);
    if (view->contextMenu()) {
        view->contextMenu()->close();
    }

    // Elsewhere, after selecting everything: only the terminal's commands, Copy enabled.
    int finds = 0;
    view->onFind = [&finds] { ++finds; };
    QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    sendKey(view.get(), Qt::Key_A, 30, Qt::ControlModifier | Qt::ShiftModifier, QString());
    settle();
    sendMouse(view.get(), QEvent::MouseButtonPress, cellCenter(40, row + 3), Qt::RightButton, Qt::RightButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, cellCenter(40, row + 3), Qt::RightButton, Qt::NoButton);
    ASSERT_TRUE(pumpUntil([&] { return titles().size() == 5u; }));
    EXPECT_EQ(titles(), (std::vector<std::string>{copy, paste, all, "-", find}));
    view->lastContextMenu()[4].action();
    EXPECT_EQ(finds, 1);
    if (view->contextMenu()) {
        view->contextMenu()->close();
    }
}

TEST_F(TerminalViewTest, themeChangesRedrawOnlyWhenTheThemeDiffers)
{
    ASSERT_TRUE(pumpUntil([&] { return !view->isDisplayLinkRunning(); }, 5s)) << "an idle terminal stops its frame clock";
    view->applyTheme(Theme::minimal(Theme::Appearance::dark));
    EXPECT_FALSE(view->hasChanges) << "the same theme changes nothing";
    auto* before = &view->renderer();
    view->applyTheme(Theme::classic(Theme::Appearance::light));
    EXPECT_TRUE(view->hasChanges);
    EXPECT_NE(&view->renderer(), before) << "a new palette needs a new renderer";
    EXPECT_EQ(view->palette(), Theme::classic(Theme::Appearance::light).terminalPalette());
    // The session draws with the new palette: the next frames carry its background.
    const auto expected = Theme::classic(Theme::Appearance::light).terminalBackground;
    EXPECT_TRUE(pumpUntil([&] {
        const auto& background = view->renderer().background();
        return std::abs(background[0] - expected.red) < 0.01 && std::abs(background[2] - expected.blue) < 0.01;
    }));
}

// A change of look builds a new renderer (another font, other colours): until it has the whole
// screen, every frame is still drawn by the old one, so the terminal never shows empty; then the
// new one takes over, in the new colours. Looks: a font change (CRT), a palette change (Win95).
TEST_F(TerminalViewTest, aLookChangeNeverDrawsAnEmptyTerminal)
{
    zsh->type("seq 1 15");
    ASSERT_TRUE(waitForLine("15"));
    struct Paints : QObject {
        TerminalView* view = nullptr;
        int empty = 0, total = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // What the paint about to run draws.
            if (watched == view && event->type() == QEvent::Paint) {
                ++total;
                auto& drawn = view->drawnRenderer();
                bool text = false;
                for (int row = 0; row < drawn.rowCount() && !text; ++row) text = drawn.lastNonBlankColumn(row).has_value();
                empty += text ? 0 : 1;
            }
            return false;
        }
    } paints;
    paints.view = view.get();
    view->installEventFilter(&paints);
    for (const Theme& look : {Theme::crt(Theme::Appearance::dark, Configuration::Phosphor::green),
                              Theme::win95Theme(Theme::Appearance::light), Theme::minimal(Theme::Appearance::dark)}) {
        SCOPED_TRACE(look.terminalFont.family);
        ASSERT_TRUE(pumpUntil([&] { return &view->drawnRenderer() == &view->renderer() && !view->hasChanges; }));
        auto* before = &view->renderer();
        view->applyTheme(look);
        ASSERT_NE(&view->renderer(), before);
        const auto expected = look.terminalBackground;
        EXPECT_TRUE(pumpUntil([&] {
            const auto& background = view->drawnRenderer().background();
            return &view->drawnRenderer() == &view->renderer() && std::abs(background[0] - expected.red) < 0.01 &&
                   std::abs(background[1] - expected.green) < 0.01 && std::abs(background[2] - expected.blue) < 0.01;
        })) << "the new renderer takes over in the new colours";
    }
    view->removeEventFilter(&paints);
    EXPECT_GT(paints.total, 0);
    EXPECT_EQ(paints.empty, 0) << "frames drawn without the terminal's text";
}

TEST_F(TerminalViewTest, findMatchesAreHighlightedAndTheWheelScrollsTheScrollback)
{
    zsh->type("seq 1 60; echo FINDME");
    ASSERT_TRUE(waitForLine("FINDME"));
    auto result = testing::await(zsh->session->search("FINDME"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(pumpUntil([&] { return view->searchResult() && view->searchResult()->matchCount >= 1; }));
    const auto& theme = view->theme();
    auto [cellWidth, cellHeight] = view->cellPointSize();
    const double scale = view->scale();
    int row = *rowOf("FINDME");
    auto isMatch = [&](const TerminalRenderer::Decoration& d) {
        return std::abs(d.origin[1] - row * cellHeight * scale) < 0.5 && std::abs(d.size[0] - 6 * cellWidth * scale) < 0.5 &&
               (std::abs(d.color[0] - theme.searchMatch.red) < 1e-4 || std::abs(d.color[0] - theme.searchMatchSelected.red) < 1e-4);
    };
    EXPECT_TRUE(pumpUntil([&] {
        const auto& decorations = view->renderer().decorations;
        return std::any_of(decorations.begin(), decorations.end(), isMatch);
    }));

    // Wheel notches up move the viewport into the scrollback.
    ASSERT_TRUE(pumpUntil([&] { return view->scrollbar() && view->scrollbar()->total > view->scrollbar()->length; }));
    const auto bottom = view->scrollbar()->offset;
    QWheelEvent wheel(cellCenter(5, 5), view->mapToGlobal(cellCenter(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    ASSERT_TRUE(pumpUntil([&] { return view->scrollbar()->offset < bottom; }));
    EXPECT_EQ(view->scrollbar()->offset, bottom - QApplication::wheelScrollLines());
    // Typing scrolls back to the bottom.
    typeLine(view.get(), "echo back", true);
    EXPECT_TRUE(pumpUntil([&] { return view->scrollbar()->offset == view->scrollbar()->total - view->scrollbar()->length; }));
}

// A program on the alternate screen that tracks no mouse (a pager, which never asks for alternate
// scroll: it is on from the start) reads the wheel as cursor keys, one per row, in the cursor key
// mode it set. Back on the main screen the wheel scrolls the scrollback again.
TEST_F(TerminalViewTest, alternateScrollSendsTheWheelAsCursorKeysOnTheAlternateScreen)
{
    zsh->type("seq 1 60");
    ASSERT_TRUE(waitForLine("60"));
    const auto folder = zsh->home.path;
    zsh->type("printf '\\e[?1049h'; stty raw -echo; head -c 9 > wheel-up; printf '\\e[?1h'; "
              "head -c 9 > wheel-down; stty sane; printf '\\e[?1l\\e[?1049l'; echo WHEEL-DONE");
    auto modes = [&] { return testing::await(zsh->session->withTerminal([](vt::Terminal& t) { return t.inputModes(); })); };
    auto contents = [&](const char* name) {
        std::ifstream file(folder / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    auto wheel = [&](int notches) {
        QWheelEvent event(cellCenter(5, 5), view->mapToGlobal(cellCenter(5, 5)), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    };
    ASSERT_EQ(QApplication::wheelScrollLines(), 3);
    ASSERT_TRUE(pumpUntil([&] { auto m = modes(); return m.alternateScreen && m.mouseAlternateScroll; }));
    wheel(1);
    EXPECT_TRUE(pumpUntil([&] { return contents("wheel-up") == "\x1b[A\x1b[A\x1b[A"; }, 5s)) << contents("wheel-up");
    ASSERT_TRUE(pumpUntil([&] { return modes().cursorKeysApplication; }));
    wheel(-1);
    EXPECT_TRUE(pumpUntil([&] { return contents("wheel-down") == "\x1bOB\x1bOB\x1bOB"; }, 5s)) << contents("wheel-down");

    ASSERT_TRUE(waitForLine("WHEEL-DONE"));
    ASSERT_TRUE(modes().mouseAlternateScroll);
    ASSERT_TRUE(pumpUntil([&] { return view->scrollbar() && view->scrollbar()->total > view->scrollbar()->length; }));
    const auto bottom = view->scrollbar()->offset;
    wheel(1);
    EXPECT_TRUE(pumpUntil([&] { return view->scrollbar()->offset < bottom; }));
}

TEST_F(TerminalViewTest, theOverlayScrollerShowsWhileScrollingAndTakesThePointerFromTheGrid)
{
    zsh->type("seq 1 80");
    ASSERT_TRUE(waitForLine("80"));
    ASSERT_TRUE(pumpUntil([&] {
        return view->scrollbar() && view->scrollbar()->total > view->scrollbar()->length && !view->isDisplayLinkRunning();
    }));
    EXPECT_FALSE(view->isScrollerShown()) << "output growing at the bottom does not show it";
    EXPECT_TRUE(view->renderer().overlays.empty());

    const auto bottom = view->scrollbar()->offset;
    QWheelEvent wheel(cellCenter(5, 5), view->mapToGlobal(cellCenter(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    ASSERT_TRUE(pumpUntil([&] { return view->scrollbar()->offset < bottom && view->isScrollerShown(); }));
    ASSERT_TRUE(pumpUntil([&] { return !view->renderer().overlays.empty(); }));
    const auto knobColor = OverlayScroller::knobColor(view->theme(), false);
    EXPECT_NEAR(view->renderer().overlays.back().color[3], knobColor.opacity, 1e-4) << "drawn in the look's colours";
    auto knob = view->scrollerKnob();
    ASSERT_TRUE(knob);
    EXPECT_GE(knob->x, view->width() - OverlayScroller::stripWidth);

    // A block under the pointer is hovered; moving onto the scroller clears the hover and the toolbar.
    ASSERT_FALSE(view->blocks().empty());
    const auto& placement = view->blocks().back();
    const int row = std::max<int>(0, int(placement.rows.first)) + 3;
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(10, row), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(pumpUntil([&] { return view->hoveredBlockID() && view->overlays().toolbar; }));
    sendMouse(view.get(), QEvent::MouseMove, QPointF(view->width() - 3, cellCenter(10, row).y()), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return !view->hoveredBlockID() && !view->overlays().toolbar; }));

    // Dragging the knob to the top scrolls to the first row; the drag sends nothing to the terminal.
    knob = view->scrollerKnob();
    QPointF grip(knob->x + knob->width / 2, knob->y + 2);
    sendMouse(view.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseMove, QPointF(grip.x(), -40), Qt::NoButton, Qt::LeftButton);
    sendMouse(view.get(), QEvent::MouseButtonRelease, QPointF(grip.x(), -40), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return view->scrollbar()->offset == 0; }));

    // Away from it, it fades out by itself.
    sendMouse(view.get(), QEvent::MouseMove, cellCenter(10, 2), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(pumpUntil([&] { return !view->isScrollerShown(); }, 5s));
}

// Command text from a mark the shell did not sign is never offered to run again.
TEST(TerminalViewTrust, runAgainNeedsACommandFromATrustedMark)
{
    auto session = testing::detachedSession(60, 12);
    testing::feed(*session, "\x1b]133;A\x07$ \x1b]133;B\x07rm -rf x\r\n\x1b]133;C;cmdline_url=rm%20-rf%20x\x07"
                            "gone\r\n\x1b]133;D;1\x07\x1b]133;A\x07$ \x1b]133;B\x07");
    auto blocks = testing::await(session->blocks());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].exitCode, 1);
    EXPECT_EQ(blocks[0].command, "") << "an unsigned mark carries no command";
    EXPECT_FALSE(TerminalView::canRunAgain(blocks[0], false));
    Block signed_ = blocks[0];
    signed_.command = "make test";
    EXPECT_TRUE(TerminalView::canRunAgain(signed_, false));
    EXPECT_FALSE(TerminalView::canRunAgain(signed_, true)) << "not while a command runs";
    testing::await(session->close());
}

} // namespace
} // namespace korvel
