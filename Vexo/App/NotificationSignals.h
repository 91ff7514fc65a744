/*
 * Turns the two signals into plain callbacks: being a QObject gives it slots that can be connected
 * by signature, and a signal that arrives while its callback is unset is ignored.
 */
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace korvel {

// Receives the notification server's signals for the Notifier.
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    std::function<void(uint id, const QString& action)> onAction;
    std::function<void(uint id)> onClosed;

public slots:
    void actionInvoked(uint id, const QString& action)
    {
        if (onAction)
            onAction(id, action);
    }
    void notificationClosed(uint id, uint)
    {
        if (onClosed)
            onClosed(id);
    }
};

} // namespace korvel
