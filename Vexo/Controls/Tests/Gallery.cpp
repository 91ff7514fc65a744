// Writes one picture per control, look and appearance into a folder, for a person to look over:
// korvel_gallery <folder>. Beside them, sheets/<control>.png puts every look of one control together
// (light appearance on the left, dark on the right).
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include "Vexo/Controls/Tests/GallerySamples.h"

#include <QImage>
#include <QPainter>

#include <map>

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace korvel;
    if (argc != 2) {
        std::cerr << "usage: korvel_gallery <folder>\n";
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::cerr << "Could not make " << folder << ": " << error.message() << "\n";
        return 1;
    }
    std::filesystem::create_directories(folder / "sheets", error);
    int written = 0;
    // Per control: the pictures of each look, in theme order (light looks first).
    std::map<std::string, std::vector<QImage>> sheets;
    for (const auto& [themeName, theme] : controlstest::allThemes()) {
        for (const auto& sample : controlstest::gallerySamples(theme)) {
            if (sample.win95Only && !theme.win95) {
                continue;
            }
            QImage image = controlstest::render(sample.view, theme, sample.size, controlstest::qcolor(theme.windowBackground));
            auto path = folder / (sample.name + "-" + themeName + ".png");
            if (!image.save(QString::fromStdString(path.string()), "PNG")) {
                std::cerr << "Could not write " << path << "\n";
                return 1;
            }
            sheets[sample.name].push_back(image);
            ++written;
        }
    }
    for (const auto& [name, images] : sheets) {
        size_t rows = (images.size() + 1) / 2;
        int w = images.front().width(), h = images.front().height();
        QImage sheet(w * 2 + 6, int(rows) * (h + 6), QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::gray);
        QPainter painter(&sheet);
        for (size_t i = 0; i < images.size(); ++i) {
            painter.drawImage(int(i / rows) * (w + 6), int(i % rows) * (h + 6), images[i]);
        }
        painter.end();
        sheet.save(QString::fromStdString((folder / "sheets" / (name + ".png")).string()), "PNG");
    }
    std::cout << "Wrote " << written << " pictures to " << folder.string() << "\n";
    return 0;
}
