#include "VexoDockTile/UserIconTheme.h"

#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "VexoDockTile/DesktopEntry.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const Logger log{"DockTile"};

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// Replaces the file atomically with `bytes` unless it already holds them. False on failure.
bool writeIfChanged(const fs::path& path, const QByteArray& bytes, bool& changed)
{
    QFile existing(qtPath(path));
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    QSaveFile file(qtPath(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        log.error("Could not write {}: {}", path.string(), file.errorString().toStdString());
        return false;
    }
    changed = true;
    return true;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Scaled up or down to fit, keeping its proportions, centred on a transparent square.
QImage squareImage(const QImage& image, int size)
{
    QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
    return square;
}

} // namespace

UserIconTheme::UserIconTheme(fs::path dataHome) : dataHome_(std::move(dataHome)) {}

const std::vector<int>& UserIconTheme::sizes()
{
    // Sizes the hicolor theme lists, from menus to docks.
    static const std::vector<int> sizes{16, 24, 32, 48, 64, 128, 256, 512};
    return sizes;
}

fs::path UserIconTheme::iconPath(int size) const
{
    auto folder = std::to_string(size) + "x" + std::to_string(size);
    return dataHome_ / "icons" / "hicolor" / folder / "apps" / (std::string(paths::bundleIdentifier()) + ".png");
}

fs::path UserIconTheme::desktopEntryPath() const
{
    return dataHome_ / "applications" / (std::string(paths::bundleIdentifier()) + ".desktop");
}

bool UserIconTheme::show(const QImage& image)
{
    bool changed = false;
    bool written = true;
    for (int size : sizes())
        written &= writeIfChanged(iconPath(size), pngBytes(squareImage(image, size)), changed);
    if (changed)
        markChanged();
    return written;
}

bool UserIconTheme::installDesktopEntry(const fs::path& executable)
{
    bool changed = false;
    return writeIfChanged(desktopEntryPath(), QByteArray::fromStdString(DesktopEntry::text(executable)), changed);
}

void UserIconTheme::markChanged()
{
    // Icon theme readers look again when the theme folder's time changes.
    fs::path theme = dataHome_ / "icons" / "hicolor";
    (void)::utimensat(AT_FDCWD, theme.c_str(), nullptr, 0);
    // A cache that is already there must follow, or it hides the new icon; none is made where
    // there was none, as it would then go stale when something else installs an icon.
    if (!fs::exists(theme / "icon-theme.cache"))
        return;
    QString tool = QStandardPaths::findExecutable("gtk-update-icon-cache");
    if (tool.isEmpty())
        return;
    if (!QProcess::startDetached(tool, {"--quiet", "--force", "--ignore-theme-index", qtPath(theme)}))
        log.error("Could not start gtk-update-icon-cache");
}

} // namespace korvel
