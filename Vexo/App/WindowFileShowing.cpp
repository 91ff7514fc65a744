#include "Vexo/App/WindowFileShowing.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace korvel {

WindowFileShowing::WindowFileShowing(std::shared_ptr<FileShowing> desktop, std::function<void(const std::string&)> noFileManager)
    : desktop_(std::move(desktop)), noFileManager_(std::move(noFileManager))
{
}

bool WindowFileShowing::hasFileManager()
{
    static const QString service = QStringLiteral("org.freedesktop.FileManager1");
    auto bus = QDBusConnection::sessionBus();
    auto* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    if (names->isServiceRegistered(service).value())
        return true;
    auto activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service);
}

void WindowFileShowing::reveal(const std::string& path)
{
    if (hasFileManager())
        desktop_->reveal(path);
    else if (noFileManager_)
        noFileManager_(path);
}

void WindowFileShowing::open(const std::string& path)
{
    // A program is revealed, never run: through the check above.
    if (mustRevealInstead(path))
        reveal(path);
    else
        desktop_->open(path);
}

void WindowFileShowing::openAsText(const std::string& path)
{
    desktop_->openAsText(path);
}

} // namespace korvel
