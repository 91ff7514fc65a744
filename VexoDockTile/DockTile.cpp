/*
 * Redraws the installed icon whenever something that decides it changes or may have disturbed it.
 * setDockTile() parses the configuration once, then follow() arms four sources: the configuration
 * file, the desktop appearance, waking and the application quitting. Their handlers lead to
 * render(), which picks an icon from configuration_ and the colour scheme, loads its picture and
 * hands it to dockTile_. stopFollowing() drops all four and runs before any new round and on
 * destruction.
 */
#include "VexoDockTile/DockTile.h"

#include "Platform/Log/Error.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/Paths.h"
#include "Platform/Qt/DesktopAppearance.h"
#include "Platform/Runtime/Executors.h"
#include "Vexo/Configuration/ConfigurationFile.h"

#include <QTimer>

namespace korvel {
namespace {

namespace fs = std::filesystem;

const Logger& log()
{
    static const Logger logger{"DockTile"};
    return logger;
}

QImage loadImage(const fs::path& path)
{
    return QImage(QString::fromStdString(path.string()));
}

} // namespace

DockTile::DockTile(HostApplication host) : host_(std::move(host)) {}

DockTile::~DockTile()
{
    stopFollowing();
}

fs::path DockTile::configurationPath()
{
    return ConfigurationFile::folder() / "config";
}

void DockTile::setDockTile(std::shared_ptr<UserIconTheme> tile)
{
    dockTile_ = std::move(tile);
    stopFollowing();
    if (!dockTile_)
        return;
    configuration_ = Configuration::parse(ConfigurationFile::readText(configurationPath()).value_or("")).configuration;
    follow();
    render();
}

void DockTile::stopFollowing()
{
    if (following_)
        following_.cancel();
    following_ = {};
    followingToken_.reset();
    appearanceObserver_.reset();
    wakeObserver_.reset();
    quitObserver_.reset();
}

void DockTile::follow()
{
    // Each round gets its own token, so a coroutine left from an earlier round finds its own
    // expired even while a new one is running.
    followingToken_ = std::make_shared<int>(0);
    following_ = spawnTask(mainExecutor(), followFile(configurationPath(), followingToken_), "DockTile following");

    appearanceObserver_ = std::make_unique<QObject>();
    qt::DesktopAppearance::shared().onChange(appearanceObserver_.get(), [this] { appearanceChanged(); });

    wakeObserver_ = std::make_unique<SleepWatch>([this] { didWake(); });

    // A failure here costs only the redraw after quitting; the other sources stay armed.
    try {
        quitObserver_ = std::make_unique<InstanceWatch>(paths::instanceSocket(),
            [this](const InstanceWatch::Identity& terminated) { appDidTerminate(terminated); });
    } catch (const std::exception& error) {
        log().error("Could not watch for the application quitting: {}", errorLogText(error));
    }
}

asio::awaitable<void> DockTile::followFile(fs::path path, std::weak_ptr<int> alive)
{
    ConfigurationFile file(std::move(path));
    auto changes = file.changes();
    while (auto text = co_await changes->next()) {
        // Checked after each wait and before any member is touched, because this object may have
        // been destroyed meanwhile.
        if (alive.expired())
            co_return;
        configuration_ = Configuration::parse(text->value_or("")).configuration;
        render();
    }
}

void DockTile::didWake()
{
    log().notice("Redrawing the Dock icon after wake");
    render();
}

void DockTile::appDidTerminate(const InstanceWatch::Identity& terminated)
{
    // Two unknown identities are no match: an application nobody can name is not the host.
    auto host = host_.identity();
    // Both sides must be known and equal, so a second copy of the application run from another
    // folder causes no redraw.
    if (host && terminated && !terminated->empty() && *terminated == *host)
        redrawAfterQuit();
}

void DockTile::redrawAfterQuit()
{
    log().notice("Redrawing the Dock icon after the app quit");
    render();
    // Draws once more a second later; passing this as context drops the timer if the object is
    // destroyed first.
    QTimer::singleShot(1000, this, [this] { render(); });
}

void DockTile::render()
{
    if (!dockTile_)
        return;
    bool systemIsDark = qt::DesktopAppearance::shared().colorScheme() == ui::ColorScheme::dark;
    auto icon = dockIcon(configuration_, systemIsDark);
    log().info("Dock icon: {}", icon ? rawValue(*icon) : std::string_view("bundle"));
    QImage picture = image(icon);
    // With no picture to show, the tile keeps what it had.
    if (picture.isNull()) {
        log().error("No application icon in {}", (host_.bundle / "icons").string());
        return;
    }
    dockTile_->show(picture);
}

QImage DockTile::image(std::optional<DockIcon> icon) const
{
    fs::path icons = host_.bundle / "icons";
    std::error_code error;
    if (icon && fs::is_directory(icons, error)) {
        QImage themed = loadImage(icons / (std::string(rawValue(*icon)) + ".png"));
        // A themed image that is missing or unreadable falls back to the application's own icon.
        if (!themed.isNull())
            return themed;
    }
    return loadImage(icons / "AppIcon.png");
}

} // namespace korvel
