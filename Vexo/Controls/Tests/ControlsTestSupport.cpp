/*
 * Puts views on a host with a chosen theme and returns either an image or the display list, with
 * helpers to compare and blend colours. The second half judges legibility from a display list: it
 * replays the items in order, remembers the fills with their transform, clip and group opacity,
 * and works out the colour under a point from them. Each text is then compared with what was drawn
 * before it. The functions that create a host first make sure that the one Qt application exists,
 * so tests may call them in any order.
 */
#include "Vexo/Controls/Tests/ControlsTestSupport.h"
#include <asio/io_context.hpp>

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/Controls/ThemeStyle.h"

#include "Platform/Qt/QtPainter.h"
#include "Platform/Qt/QtTextMeasurer.h"

#include <QDir>
#include <QFontDatabase>

#include "Vexo/TerminalView/BundledFonts.h"
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvel::controlstest {

namespace {
// The executor of hosts that run no task here: what is posted to it never runs.
asio::any_io_executor idleExecutor()
{
    // Static because the executor refers to the context and must stay usable after this function
    // returns.
    static asio::io_context context;
    return context.get_executor();
}
} // namespace


// Creates the application on the first call and does nothing on later ones. The environment is set
// before the constructor, which picks the platform plugin from it; the fonts come after, as Qt's
// font database needs an application.
void ensureApplication()
{
    static QGuiApplication* app = nullptr;
    if (app) {
        return;
    }
    // The final 0 keeps a value that is already set, so a run can choose another platform from
    // outside.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("KORVEL_SHARE_DIR", KORVEL_SHARE_DIR, 0);
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so neither
    // may be a local of this call.
    static int argc = 1;
    static char name[] = "vexo_controls";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    // As the application registers them.
    registerFonts(std::filesystem::path(KORVEL_SHARE_DIR) / "fonts");
}

// Five looks in two appearances, ten themes. The suffix makes each name unique, so a failure
// message tells which one failed.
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

// One pixel stands for one point, so tests can use layout coordinates directly as pixel positions.
QImage render(const ui::View& view, const Theme& theme, ui::Size size, QColor background)
{
    ensureApplication();
    ui::ViewHost host(idleExecutor(), [view](ui::BuildContext&) { return view; }, qt::qtTextMeasurer());
    host.setEnvironmentValue<ThemeKey>(theme);
    return qt::renderToImage(host, size, 1, background);
}

ui::DisplayList drawn(const ui::View& view, const Theme& theme, ui::Size size)
{
    ensureApplication();
    ui::ViewHost host(idleExecutor(), [view](ui::BuildContext&) { return view; }, qt::qtTextMeasurer());
    host.setEnvironmentValue<ThemeKey>(theme);
    host.setSize(size);
    // Updates once in any case, then again while the host asks for it. The limit of five ends the
    // loop for a view that asks for another update each time.
    for (int i = 0; i < 5 && (i == 0 || host.needsUpdate()); ++i) host.update();
    return host.displayList();
}

// The largest difference of any one channel, not a sum: (10, 20, 30) and (12, 17, 30) are 3 apart.
int distance(QColor a, QColor b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
        std::abs(a.alpha() - b.alpha())});
}

// Keeps the opacity as alpha, which the distance counts too. A translucent colour therefore does
// not match the opaque pixel it produces; blend it with its ground first.
QColor qcolor(const ThemeColor& color)
{
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.opacity));
}

QColor over(const ThemeColor& color, QColor under)
{
    double a = color.opacity;
    // The theme's channels run from 0 to 1 and Qt's from 0 to 255. A channel of 0.5 at opacity 0.8
    // over 255 gives (0.4 + 0.2) × 255 = 153.
    auto mix = [&](double top, double bottom) { return int(std::lround((top * a + bottom / 255.0 * (1 - a)) * 255)); };
    return QColor(mix(color.red, under.red()), mix(color.green, under.green()), mix(color.blue, under.blue()));
}

namespace {

// Treats what lies under as opaque. The colour's own opacity and the group's multiply: white at
// 0.5 in a group at 0.5 over black gives channels of 0.25.
ThemeColor laidOver(const ui::Color& colour, double opacity, const ThemeColor& under)
{
    double a = std::clamp(colour.opacity * opacity, 0.0, 1.0);
    return {colour.red * a + under.red * (1 - a), colour.green * a + under.green * (1 - a), colour.blue * a + under.blue * (1 - a)};
}

std::string hex(const ThemeColor& c)
{
    // Room for the hash, six digits and the terminator, which is enough for channels from 0 to 1.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)));
    return text;
}

// The upright box around the four mapped corners. For a rotated rectangle it is larger than the
// shape: a square of side 10 turned by 45 degrees gives a box of about 14.1.
ui::Rect mapped(const ui::Rect& r, const ui::AffineTransform& t)
{
    ui::Point corners[] = {t.map({r.minX(), r.minY()}), t.map({r.maxX(), r.minY()}), t.map({r.minX(), r.maxY()}), t.map({r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (auto p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

namespace {

// The solid fills of a display list read in drawing order, with the transforms, clips and group
// opacities in force, so that what lies under a point so far can be told.
class Backdrops {
public:
    explicit Backdrops(const ThemeColor& base) : base_(base) {}

    // Takes one item; true for a text item (left to the caller).
    bool take(const ui::DisplayList::Item& item)
    {
        switch (item.kind) {
        case ui::DisplayList::Kind::save: saved_.push_back(state_); break;
        case ui::DisplayList::Kind::restore:
            // Both assignments hang on the same condition through the comma, so a restore without
            // a save changes nothing.
            if (!saved_.empty()) state_ = saved_.back(), saved_.pop_back();
            break;
        // The new transform is applied first and the one already in force after it, so nested
        // transforms lead from the innermost coordinates out to the window.
        case ui::DisplayList::Kind::transform: state_.transform = item.transform.then(state_.transform); break;
        // A clip is kept as the bounding box of its path in window points and can only shrink the
        // one in force. A rounded clip thus counts as its full rectangle.
        case ui::DisplayList::Kind::clip: state_.clip = clipped(mapped(item.path.boundingRect(), state_.transform)); break;
        // Stores the product with the enclosing groups, so the last entry is the whole opacity:
        // 0.5 inside 0.5 gives 0.25. Groups have their own stack, which save and restore do not
        // touch.
        case ui::DisplayList::Kind::beginLayer: layers_.push_back(layers_.back() * item.layer.opacity); break;
        case ui::DisplayList::Kind::endLayer:
            if (layers_.size() > 1) layers_.pop_back();
            break;
        case ui::DisplayList::Kind::fill: {
            // A gradient counts as the mean of its stops.
            std::optional<ui::Color> colour;
            if (auto* solid = item.paint.color()) colour = *solid;
            else if (auto* gradient = item.paint.gradient(); gradient && !gradient->stops.empty()) {
                ui::Color mean{0, 0, 0, 0};
                double n = double(gradient->stops.size());
                for (const auto& stop : gradient->stops) {
                    mean.red += stop.color.red / n, mean.green += stop.color.green / n;
                    mean.blue += stop.color.blue / n, mean.opacity += stop.color.opacity / n;
                }
                colour = mean;
            }
            // The transform is stored inverted so that a window point can later be taken back into
            // the path's own coordinates. Paints that are neither a solid colour nor a gradient
            // with stops are left out.
            if (colour) fills_.push_back({item.path, item.rule, state_.transform.inverted(), state_.clip, *colour, layers_.back()});
            break;
        }
        case ui::DisplayList::Kind::text: return true;
        default: break;
        }
        return false;
    }

    // In window points, from the list's own.
    ui::Point map(ui::Point p) const { return state_.transform.map(p); }
    bool clips(ui::Point p) const { return state_.clip && !state_.clip->contains(p); }
    double opacity() const { return layers_.back(); }

    // Starts from the base and lays over it, in drawing order, each fill that contains the point.
    // The clip is tested in window points and the path in its own. Group opacity is applied to
    // each fill singly.
    ThemeColor under(ui::Point p) const
    {
        ThemeColor colour = base_;
        for (const auto& fill : fills_)
            if ((!fill.clip || fill.clip->contains(p)) && fill.path.contains(fill.inverse.map(p), fill.rule))
                colour = laidOver(fill.colour, fill.opacity, colour);
        return colour;
    }

private:
    struct State {
        ui::AffineTransform transform;
        std::optional<ui::Rect> clip;
    };
    struct Fill {
        ui::Path path;
        ui::FillRule rule;
        ui::AffineTransform inverse;
        std::optional<ui::Rect> clip;
        ui::Color colour;
        double opacity;
    };

    ui::Rect clipped(ui::Rect r) const
    {
        if (!state_.clip) return r;
        double x0 = std::max(r.minX(), state_.clip->minX()), y0 = std::max(r.minY(), state_.clip->minY());
        double x1 = std::min(r.maxX(), state_.clip->maxX()), y1 = std::min(r.maxY(), state_.clip->maxY());
        // Rectangles that do not meet give a size of zero and not a negative one: 0 to 10 cut with
        // 20 to 30 would otherwise be -10 wide.
        return {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
    }

    ThemeColor base_;
    State state_;
    std::vector<State> saved_;
    // Starts with a single entry of 1, which endLayer never removes, so the last entry can be read
    // at any time.
    std::vector<double> layers_{1};
    std::vector<Fill> fills_;
};

} // namespace

// Returns one line for each text whose contrast is below the limit, with the colours and the
// ratio. A text is judged when it is reached, so fills drawn after it do not count as its
// backdrop.
std::vector<std::string> unreadableTexts(const ui::DisplayList& list, const ThemeColor& base)
{
    Backdrops backdrops(base);
    std::vector<std::string> out;
    for (const auto& item : list.items()) {
        if (!backdrops.take(item)) continue;
        const auto* colour = item.text.paint.color();
        // Texts of a group drawn fully transparent (a hidden pane) are not seen at all.
        if (!colour || item.text.text.find_first_not_of(" \t\n") == std::string::npos || backdrops.opacity() < 0.01) continue;
        // One point stands for the whole text: halfway along it and a third of the font size above
        // the baseline. A baseline at (10, 20) with width 30 and size 12 gives (25, 16), which is
        // then mapped to the window.
        ui::Point middle = backdrops.map({item.text.baseline.x + item.text.width / 2, item.text.baseline.y - item.text.font.size / 3});
        if (backdrops.clips(middle)) continue;
        ThemeColor under = backdrops.under(middle);
        // The text's colour is blended with its backdrop first, so a faded text is measured as it
        // appears and not by its nominal colour.
        ThemeColor seen = laidOver(*colour, backdrops.opacity(), under);
        double ratio = contrastRatio(seen, under);
        if (ratio < readableContrast) {
            char figure[16];
            std::snprintf(figure, sizeof figure, "%.2f", ratio);
            out.push_back(item.text.text + ": " + hex(seen) + " on " + hex(under) + " (" + figure + ")");
        }
    }
    return out;
}

ThemeColor backdropAt(const ui::DisplayList& list, ui::Point point, const ThemeColor& base)
{
    Backdrops backdrops(base);
    // Goes through the whole list before asking, so the answer includes the last fills drawn.
    // Texts are passed over and do not affect it.
    for (const auto& item : list.items()) backdrops.take(item);
    return backdrops.under(point);
}

} // namespace korvel::controlstest
