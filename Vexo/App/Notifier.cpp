/*
 * Sends each admitted notification as an asynchronous Notify call over D-Bus and remembers, from
 * the id in the reply, which tab it belongs to. Text is repaired, made visible and cut before it
 * goes out, and the body is escaped last. The server's signals come back through signals_: a click
 * looks its id up in tabs_, a closing erases it.
 */
#include "Vexo/App/Notifier.h"

#include "Platform/Log/Logger.h"
#include "Platform/Text/Text.h"
#include "Platform/UI/TextMeasuring.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace korvel {

namespace {
const Logger log{"Notifier"};
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultAction = QStringLiteral("default");
} // namespace

Notifier::Notifier(QDBusConnection connection) : connection_(std::move(connection))
{
    signals_.onAction = [this](uint id, const QString& action) { actionInvoked(id, action); };
    signals_.onClosed = [this](uint id) { tabs_.erase(id); };
    connection_.connect(service, path, interface, QStringLiteral("ActionInvoked"), &signals_,
                        SLOT(actionInvoked(uint, QString)));
    connection_.connect(service, path, interface, QStringLiteral("NotificationClosed"), &signals_,
                        SLOT(notificationClosed(uint, uint)));
}

namespace {

// At most `limit` code points, cut before the grapheme that the limit would split, then "…".
std::string bounded(std::string text, size_t limit)
{
    auto boundaries = ui::codePointBoundaries(text);
    // With a limit of 200, a text of 200 code points comes back unchanged; one of 201 is cut at
    // boundaries[200]. The last cluster goes even if it was whole, so 201 plain letters leave 199
    // and the ellipsis.
    if (boundaries.size() - 1 <= limit)
        return text;
    std::string_view kept(text.data(), boundaries[limit]);
    auto clusters = text::graphemes(kept);
    // The last cluster may go on past the cut; one alone is cut where it stands.
    if (clusters.size() > 1)
        kept = kept.substr(0, size_t(clusters.back().data() - kept.data()));
    return std::string(kept) + "\u2026";
}

} // namespace

std::string Notifier::summaryText(std::string_view text)
{
    return bounded(ui::visibleText(text::repairingUtf8(text), false), summaryLimit);
}

std::string Notifier::bodyText(std::string_view text)
{
    return bounded(ui::visibleText(text::repairingUtf8(text), true), bodyLimit);
}

std::string Notifier::escapedBody(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped.push_back(c);
        }
    }
    return escaped;
}

bool Notifier::admits(const UUID& tab)
{
    auto& times = recent_[tab];
    const auto at = now();
    // Times are kept oldest first, so the expired ones are all at the front. After posts at 0, 2
    // and 4 seconds, one at 9 is refused and one at 10 is admitted, the first having just aged
    // out.
    while (!times.empty() && at - times.front() >= burstWindow)
        times.pop_front();
    // A refused post is not recorded, so repeated attempts do not prolong the wait.
    if (times.size() >= size_t(burstLimit))
        return false;
    times.push_back(at);
    return true;
}

void Notifier::post(const DesktopNotification& notification)
{
    if (notification.tab && !admits(*notification.tab)) {
        log.info("Dropped a notification: too many from one tab");
        return;
    }
    QStringList actions;
    // Without a tab there is nowhere for a click to lead, so no action is offered; such
    // notifications also skip the burst limit above.
    if (notification.tab)
        actions << defaultAction << QStringLiteral("Show");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("dev.korvel.Korvel"));
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The body is cut before it is escaped, so the limit cannot split an entity; the escaped text
    // may therefore be longer than bodyLimit.
    call << QStringLiteral("Korvel") << uint(0) << QStringLiteral("dev.korvel.Korvel")
         << QString::fromStdString(summaryText(notification.title))
         << QString::fromStdString(escapedBody(bodyText(notification.body))) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call), &signals_);
    const auto tab = notification.tab;
    // The watcher is a child of signals_, which is also the context of the connection, so a late
    // reply cannot reach this once the Notifier is destroyed.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &signals_, [this, tab](QDBusPendingCallWatcher* finished) {
        QDBusPendingReply<uint> reply = *finished;
        finished->deleteLater();
        if (reply.isError()) {
            log.error("Could not post a notification: {}", reply.error().name().toStdString());
            return;
        }
        if (tab)
            tabs_[reply.value()] = *tab;
    });
}

void Notifier::actionInvoked(uint id, const QString& action)
{
    auto found = tabs_.find(id);
    if (found == tabs_.end() || action != defaultAction)
        return;
    // Copied out so that onClick does not get a reference into tabs_, whose entry may be erased.
    const UUID tab = found->second;
    if (onClick)
        onClick(tab);
}

} // namespace korvel
