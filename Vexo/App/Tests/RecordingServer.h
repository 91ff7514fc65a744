/*
 * Stands in for the desktop's notification service: it takes the service's well-known name on the
 * session bus, keeps each notification it receives in `posted`, and can send the signal of a
 * clicked action back.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// A notification server on the session bus that records what it is sent.
class RecordingServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Posted {
        QString summary, body;
        QStringList actions;
    };
    std::vector<Posted> posted;
    // A named connection of its own, apart from the shared session bus connection.
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "recording-server");

    bool start()
    {
        // The object is registered before the name, so whoever finds the service can already call
        // it.
        return connection.isConnected()
            && connection.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots)
            && connection.registerService("org.freedesktop.Notifications");
    }
    ~RecordingServer() override
    {
        connection.unregisterService("org.freedesktop.Notifications");
        connection.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("recording-server");
    }

    void invoke(uint id, const QString& action)
    {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << action;
        connection.send(signal);
    }

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        posted.push_back({summary, body, actions});
        // Ids count from 1: the first notification is posted[0] and is clicked with invoke(1,
        // ...).
        return uint(posted.size());
    }
};

