#pragma once

// A Qt event loop as the main executor, the XDG folders of a temporary user, and a bundle of
// one-colour icon images, so a test can tell which icon is installed.
#include "Platform/Qt/QtMainExecutor.h"
#include "Platform/Testing/TestSupport.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace korvel::test {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "dock_tile_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static qt::QtMainContext* context = [] {
        auto* made = new qt::QtMainContext();
        made->installAsMainExecutor();
        return made;
    }();
    (void)context;
    return *app;
}

// Runs the event loop until `condition` holds (true) or the limit passes (false).
inline bool pumpUntil(auto condition, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    application();
    return waitUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
    }, limit, std::chrono::milliseconds(1));
}

// A temporary user: HOME, XDG_DATA_HOME and a private XDG_RUNTIME_DIR, and a bundle whose icon
// images are each one colour.
class DockTileFixture : public testing::Test {
protected:
    void SetUp() override
    {
        application();
        root = folder.path;
        for (auto sub : {"home/.config/korvel", "data", "bundle/icons"})
            std::filesystem::create_directories(root / sub);
        std::filesystem::create_directory(root / "run");
        ::chmod((root / "run").c_str(), 0700);
        environment.set("HOME", (root / "home").string());
        environment.set("XDG_DATA_HOME", (root / "data").string());
        environment.set("XDG_RUNTIME_DIR", (root / "run").string());
        for (const auto& [name, rgb] : bundleColours())
            addImage(name, rgb);
    }

    // Each asset's colour; AppIcon is the application's own icon.
    static const std::map<std::string, QRgb>& bundleColours()
    {
        static const std::map<std::string, QRgb> colours{
            {"AppIcon", qRgb(10, 10, 10)},
            {"AppIcon-classic", qRgb(200, 0, 0)},
            {"AppIcon-classic-dark", qRgb(100, 0, 0)},
            {"AppIcon-crt-amber-dark", qRgb(120, 80, 0)},
            {"AppIcon-crt-amber-light", qRgb(240, 160, 0)},
            {"AppIcon-minimal-light", qRgb(250, 250, 250)},
            {"AppIcon-win95-dark", qRgb(0, 0, 100)},
            {"AppIcon-win95-light", qRgb(0, 0, 200)},
        };
        return colours;
    }

    void addImage(const std::string& name, QRgb rgb)
    {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(rgb);
        image.save(QString::fromStdString((root / "bundle/icons" / (name + ".png")).string()), "PNG");
    }

    void writeConfiguration(const std::string& text)
    {
        std::ofstream(root / "home/.config/korvel/config", std::ios::trunc) << text;
    }

    // The colour of the installed icon at one size, or nothing when none is installed.
    std::optional<QRgb> installedColour(int size = 48) const
    {
        auto path = root / "data/icons/hicolor" / (std::to_string(size) + "x" + std::to_string(size))
            / "apps/dev.korvel.Korvel.png";
        QImage image(QString::fromStdString(path.string()));
        if (image.isNull())
            return std::nullopt;
        return image.pixel(size / 2, size / 2) | 0xFF000000u;
    }

    bool installedIconIs(const std::string& asset) const
    {
        auto colour = installedColour();
        return colour && *colour == (bundleColours().at(asset) | 0xFF000000u);
    }

    TempFolder folder{"dock-tile"};
    std::filesystem::path root;
    ScopedEnvironment environment;
};

} // namespace korvel::test
