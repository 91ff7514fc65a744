#pragma once
#include <QApplication>
#include <QDeadlineTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace korvel::qt::testing {

// One application per test process. Tests that need no display draw offscreen; under CTest each
// test runs in its own process, so the window test gets the real display.
inline QApplication& application(bool needsDisplay = false) {
    if (!qApp) {
        if (!needsDisplay || !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "platform_qt_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

// Runs the event loop until `condition` holds (true) or `ms` pass (false).
template <class F>
bool waitFor(F condition, int ms = 3000) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

}  // namespace korvel::qt::testing
