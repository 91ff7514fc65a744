#include "Vexo/App/FileChooser.h"

#include "Platform/Log/Logger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

namespace korvel {

namespace {
const Logger log{"FileChooser"};
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

bool hasPortal()
{
    auto bus = QDBusConnection::sessionBus();
    auto* names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names)
        return false;
    if (names->isServiceRegistered(portalService).value())
        return true;
    auto activatable = names->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(portalService);
}

// The window the portal's dialog belongs to, so that it opens over it and modal to it: on X11 the
// window's id in hex. Other window systems need a handle we cannot export; the portal then opens
// the dialog on its own.
QString parentWindow(QWidget* parent)
{
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(parent->window()->winId(), 16);
}

void chooseWithToolkit(QWidget* parent, const QString& title, std::function<void(std::string)> chosen)
{
    auto* dialog = new QFileDialog(parent, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // As the print dialog: the look of the window it belongs to, not the toolkit's palette.
    if (parent) dialog->setPalette(parent->window()->palette());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen = std::move(chosen)](const QString& file) {
        if (!file.isEmpty())
            chosen(file.toStdString());
    });
    dialog->open();
}
} // namespace

PortalFileRequest::PortalFileRequest(QWidget* parent, std::function<void(std::string)> chosen)
    : parent_(parent), chosen_(std::move(chosen))
{
}

bool PortalFileRequest::start(const QString& title)
{
    auto bus = QDBusConnection::sessionBus();
    // The answer comes on a request object whose path follows from our name and a token: listen
    // there before asking, so that a quick answer is not missed.
    const QString token = QStringLiteral("korvel") + QUuid::createUuid().toString(QUuid::Id128);
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    path_ = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    if (!bus.connect(portalService, path_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                     SLOT(response(uint, QVariantMap))))
        return false;
    auto call = QDBusMessage::createMethodCall(portalService, portalPath, QStringLiteral("org.freedesktop.portal.FileChooser"),
                                               QStringLiteral("OpenFile"));
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), false}};
    call << parentWindow(parent_) << title << options;
    auto reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        bus.disconnect(portalService, path_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                       SLOT(response(uint, QVariantMap)));
        log.notice("The desktop portal's file chooser did not answer: {}", reply.errorMessage().toStdString());
        return false;
    }
    return true;
}

void PortalFileRequest::response(uint code, const QVariantMap& results)
{
    QDBusConnection::sessionBus().disconnect(portalService, path_, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"), this, SLOT(response(uint, QVariantMap)));
    deleteLater();
    // 0 is a choice; 1 a cancel; anything else an end without one.
    if (code != 0)
        return;
    const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty())
        return;
    const QUrl url(uris.front());
    if (url.isLocalFile() && chosen_)
        chosen_(url.toLocalFile().toStdString());
}

void chooseFile(QWidget* parent, const std::string& title, std::function<void(std::string)> chosen)
{
    const QString caption = QString::fromStdString(title);
    if (hasPortal()) {
        auto* request = new PortalFileRequest(parent, chosen);
        if (request->start(caption))
            return;
        delete request;
    }
    chooseWithToolkit(parent, caption, std::move(chosen));
}

} // namespace korvel
