#pragma once
// The Qt application of a test that shows terminal views: made once per process with the
// renderer's surface format, the bundled fonts and the main executor in the Qt event loop.
#include "Vexo/TerminalView/BundledFonts.h"
#include "Vexo/TerminalView/TerminalRenderer.h"
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"

#include <QApplication>
#include <QSurfaceFormat>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace korvel::test {

inline void ensureTerminalApplication(const char* programName)
{
    static QApplication* app = nullptr;
    if (app) return;
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 1);
    QSurfaceFormat::setDefaultFormat(TerminalRenderer::surfaceFormat());
    app = new QApplication(argc, argv);
    registerBundledFonts();
    static auto* context = new qt::QtMainContext();
    context->installAsMainExecutor();
}

// Polls with the Qt event loop running.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    return waitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return done();
        },
        limit, std::chrono::milliseconds(2));
}

} // namespace korvel::test
