#pragma once

#include "Vexo/Configuration/Theme.h"

#include "Platform/UI/ViewHost.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace korvel::controlstest {

// The process's QGuiApplication (offscreen unless a platform is chosen), with the bundle's fonts.
void ensureApplication();

// The five looks in both appearances, with names for pictures and test output.
struct NamedTheme {
    std::string name;
    Theme theme;
};
std::vector<NamedTheme> allThemes();

// Draws `view` with `theme` in its environment into an image of `size` points (1 pixel each).
QImage render(const ui::View& view, const Theme& theme, ui::Size size, QColor background = Qt::transparent);

// What `view` draws with `theme` in its environment at `size`, measured as the toolkit measures.
ui::DisplayList drawn(const ui::View& view, const Theme& theme, ui::Size size);

// Every text drawn in `list` whose colour does not read on what lies under it: the solid fills
// drawn before it over its middle, laid over `base`. Each as "text: #rrggbb on #rrggbb (ratio)".
std::vector<std::string> unreadableTexts(const ui::DisplayList& list, const ThemeColor& base);
// The colour everything in `list` leaves at `point` (window points) over `base`.
ThemeColor backdropAt(const ui::DisplayList& list, ui::Point point, const ThemeColor& base);

// Colour distance: the largest channel difference, 0...255.
int distance(QColor a, QColor b);
QColor qcolor(const ThemeColor& color);
// `over` composited on `under` (over's opacity).
QColor over(const ThemeColor& color, QColor under);

} // namespace korvel::controlstest
