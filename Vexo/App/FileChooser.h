#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

class QWidget;

namespace korvel {

// Asks the desktop for one file to open: the XDG desktop portal's file chooser when the session
// bus has one (the desktop's own dialog, also for a sandboxed program), the toolkit's dialog
// otherwise or when the portal fails. `chosen` gets the file's path; a cancel calls nothing.
void chooseFile(QWidget* parent, const std::string& title, std::function<void(std::string)> chosen);

// One request to the portal's file chooser, waiting for its answer.
class PortalFileRequest : public QObject {
    Q_OBJECT
public:
    PortalFileRequest(QWidget* parent, std::function<void(std::string)> chosen);
    // False when the portal could not be asked.
    bool start(const QString& title);

private slots:
    void response(uint code, const QVariantMap& results);

private:
    QPointer<QWidget> parent_;
    std::function<void(std::string)> chosen_;
    QString path_;
};

} // namespace korvel
