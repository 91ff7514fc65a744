#pragma once

#include "Platform/Runtime/Task.h"
#include "Vexo/Configuration/Configuration.h"
#include "Vexo/Configuration/DockIcon.h"
#include "VexoDockTile/HostApplication.h"
#include "VexoDockTile/InstanceWatch.h"
#include "VexoDockTile/SleepWatch.h"
#include "VexoDockTile/UserIconTheme.h"

#include <QImage>
#include <QObject>

#include <asio/awaitable.hpp>

#include <memory>

namespace korvel {

// Keeps Korvel's icon in the user's icon theme in the configured look while the application is
// not running: follows the configuration file, the desktop's light or dark preference, wake-ups
// and the application quitting. Runs on the main executor.
class DockTile : public QObject {
public:
    explicit DockTile(HostApplication host);
    ~DockTile() override;

    // Starts following and draws into `tile`, or stops following when there is none.
    void setDockTile(std::shared_ptr<UserIconTheme> tile);

    const Configuration& configuration() const { return configuration_; }

    void render();
    void appearanceChanged() { render(); }
    void didWake();
    // `terminated` is the identity of the application that quit; only the host's redraws.
    void appDidTerminate(const InstanceWatch::Identity& terminated);
    void redrawAfterQuit();
    QImage image(std::optional<DockIcon> icon) const;

private:
    void stopFollowing();
    void follow();
    asio::awaitable<void> followFile(std::filesystem::path path, std::weak_ptr<int> alive);
    static std::filesystem::path configurationPath();

    std::shared_ptr<UserIconTheme> dockTile_;
    Configuration configuration_;
    Task following_;
    // Held while following; the following task stops touching this once it is gone.
    std::shared_ptr<int> followingToken_;
    std::unique_ptr<QObject> appearanceObserver_;
    std::unique_ptr<SleepWatch> wakeObserver_;
    std::unique_ptr<InstanceWatch> quitObserver_;
    HostApplication host_;
};

} // namespace korvel
