// korvel-dock-tile: keeps Korvel's icon in the user's icon theme in the configured look.
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Qt/QtMainExecutor.h"
#include "VexoDockTile/DockTile.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

using namespace korvel;

int main(int argc, char** argv)
{
    const Logger log{"DockTile"};
    // Terminating signals end the event loop, so the watches are released in order.
    sigset_t terminating;
    sigemptyset(&terminating);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&terminating, signal);
    pthread_sigmask(SIG_BLOCK, &terminating, nullptr);
    int signalFd = ::signalfd(-1, &terminating, SFD_CLOEXEC | SFD_NONBLOCK);

    QCoreApplication application(argc, argv);
    // Never destroyed: pool threads may post to the main executor until the process has ended.
    auto* context = new qt::QtMainContext;
    context->installAsMainExecutor();

    if (signalFd >= 0) {
        auto* notifier = new QSocketNotifier(signalFd, QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
    }

    auto host = HostApplication::ofThisProgram();
    auto tile = std::make_shared<UserIconTheme>(paths::dataHome());
    if (host.executable)
        tile->installDesktopEntry(*host.executable);
    else
        log.notice("No korvel program beside the helper; the desktop entry is left as it is");

    DockTile dockTile(host);
    dockTile.setDockTile(tile);
    int status = application.exec();
    dockTile.setDockTile(nullptr);
    if (signalFd >= 0)
        ::close(signalFd);
    // Work still posted to the main thread now has nothing left to run on.
    context->close();
    return status;
}
