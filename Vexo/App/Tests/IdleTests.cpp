// A window at rest costs nothing: once it has settled, with no output and no blinking cursor, none
// of its widgets paints (the terminal's frames included). Counted on the real window of a launched
// program, on a display of the test's own so that the focus stays where the test put it.
#include "Vexo/App/Tests/OwnDisplay.h"

#include "Vexo/App/MainWindow.h"

#include <ctime>

namespace korvel {
namespace {

using namespace apptest;

// Paints of the widgets of one window.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window_)
            ++count;
        return false;
    }

private:
    QWidget* window_;
};

long minuteNow()
{
    return long(std::time(nullptr) / 60);
}

struct IdleWindow : LaunchedOnOwnDisplay, ::testing::WithParamInterface<const char*> {
    std::string configuration() const override { return std::string("restore-tabs = false\ntheme = ") + GetParam() + "\n"; }

    // The cursor blinks only in the active window: another window takes the focus.
    void focusElsewhere(QWidget& other)
    {
        other.resize(200, 100);
        other.show();
        ASSERT_TRUE(waitFor([&] {
            if (!other.isActiveWindow()) other.activateWindow();
            return other.isActiveWindow() && !window().window()->isActiveWindow();
        }, 10s));
    }

    // Settled: a stretch of three seconds without a paint. The clock in the window moves on with
    // the minute, so a stretch that crosses one does not count.
    void expectSettles()
    {
        PaintCounter counter(window().window());
        int paints = -1;
        long minute = minuteNow();
        auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(waitFor([&] {
            if (paints != counter.count || minute != minuteNow()) {
                paints = counter.count;
                minute = minuteNow();
                started = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - started >= 3s;
        }, 30s)) << counter.count << " paints";
    }
};

TEST_P(IdleWindow, drawsNoFrameOnceSettled)
{
    QWidget other;
    ASSERT_NO_FATAL_FAILURE(focusElsewhere(other));
    expectSettles();
}

// A command's end brings a new prompt, which CRT greets with a fading flare: the fade ends.
TEST_P(IdleWindow, drawsNoFrameOnceSettledAfterACommand)
{
    QWidget other;
    ASSERT_NO_FATAL_FAILURE(focusElsewhere(other));
    const UUID id = selected();
    LaunchFixture::run(window(), "touch " + (home.path / "ran").string());
    ASSERT_TRUE(waitFor([&] {
        auto tab = window().navigation->tab(id);
        return fs::exists(home.path / "ran") && tab && tab->isAtPrompt;
    }));
    expectSettles();
}

INSTANTIATE_TEST_SUITE_P(Looks, IdleWindow, ::testing::Values("crt", "minimal"),
                         [](const auto& info) { return std::string(info.param) == "crt" ? "crt" : "minimal"; });

} // namespace
} // namespace korvel
