#pragma once
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"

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
        // As the application does: the views' tasks run in the Qt event loop. Never destroyed,
        // like the application's.
        static QtMainContext* kept = new QtMainContext(); // reachable to the end, as leak checks want
        kept->installAsMainExecutor();
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

// The shared deadline poll, with Qt's events handled while it waits.
template <class F>
bool waitFor(F condition, int ms = 5000) {
    return korvel::test::waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return condition();
        },
        std::chrono::milliseconds(ms), std::chrono::milliseconds(1));
}

}  // namespace korvel::qt::testing
