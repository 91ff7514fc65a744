#include "Vexo/Controls/Tests/ControlsTestSupport.h"

#include "Vexo/Configuration/ThemeEnvironment.h"

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvel::controlstest {

void ensureApplication()
{
    static QGuiApplication* app = nullptr;
    if (app) {
        return;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 0);
    static int argc = 1;
    static char name[] = "vexo_controls";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    QDir fonts(QString::fromUtf8(KORVEL_SHARE_DIR) + "/fonts");
    for (const auto& file : fonts.entryList({"*.woff", "*.woff2", "*.ttf"}, QDir::Files)) {
        QFontDatabase::addApplicationFont(fonts.filePath(file));
    }
}

std::vector<NamedTheme> allThemes()
{
    std::vector<NamedTheme> themes;
    for (auto appearance : {Theme::Appearance::light, Theme::Appearance::dark}) {
        std::string suffix = appearance == Theme::Appearance::light ? "-light" : "-dark";
        themes.push_back({"classic" + suffix, Theme::classic(appearance)});
        themes.push_back({"crt" + suffix, Theme::crt(appearance, Configuration::Phosphor::green)});
        themes.push_back({"minimal" + suffix, Theme::minimal(appearance)});
        themes.push_back({"minimal-zero" + suffix, Theme::minimalZero(appearance)});
        themes.push_back({"win95" + suffix, Theme::win95Theme(appearance)});
    }
    return themes;
}

QImage render(const ui::View& view, const Theme& theme, ui::Size size, QColor background)
{
    ensureApplication();
    ui::ViewHost host([view](ui::BuildContext&) { return view; }, qt::qtTextMeasurer());
    host.setEnvironmentValue<ThemeKey>(theme);
    return qt::renderToImage(host, size, 1, background);
}

int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
        std::abs(a.alpha() - b.alpha())});
}

QColor qcolor(const ThemeColor& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
}

QColor over(const ThemeColor& color, QColor under)
{
    double a = color.opacity;
    auto mix = [&](double top, double bottom) { return int(std::lround((top * a + bottom / 255.0 * (1 - a)) * 255)); };
    return QColor(mix(color.red, under.red()), mix(color.green, under.green()), mix(color.blue, under.blue()));
}

} // namespace korvel::controlstest
