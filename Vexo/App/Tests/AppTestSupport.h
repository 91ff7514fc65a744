#pragma once

#include "Platform/Testing/TestSupport.h"

#include <QCoreApplication>

namespace korvel::test {

// The Qt application of a test without a display, made on first use.
inline QCoreApplication& coreApplication()
{
    static int argc = 1;
    static char name[] = "vexo-app-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the Qt event loop until the condition holds or the deadline passes.
inline bool pumpUntil(auto condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    return waitUntil([&] {
        QCoreApplication::processEvents();
        return condition();
    }, limit);
}

} // namespace korvel::test
