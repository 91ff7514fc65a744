#include "Vexo/TerminalView/LinkOpening.h"

#include "Platform/Log/Logger.h"

#include <QDesktopServices>
#include <QUrl>

namespace korvel {

namespace {
const Logger log{"TerminalView"};
}

void DesktopLinkOpener::open(const std::string& url)
{
    if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode))) {
        log.error("Could not open a link: {}", url);
    }
}

} // namespace korvel
