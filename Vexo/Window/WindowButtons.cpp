/*
 * Draws round close, minimise and zoom buttons and decides when a window gets them. WindowButtons
 * returns an empty view for the looks that go without, and otherwise places the row built by
 * WindowButtonRow at the height given by trafficLightsCenter. In the CRT look a hover area around
 * the row writes the shown state to the navigation, and the next build reads it back for the row's
 * opacity and the area's width.
 */
#include "Vexo/Window/WindowButtons.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

namespace korvel {

namespace {

constexpr double diameter = 12;
// Distance from one centre to the next: with firstCentre at 20 the centres lie at 20, 40 and 60,
// which leaves gaps of 8 between circles 12 wide.
constexpr double pitch = 20;
constexpr double firstCentre = 20;

struct Button {
    const char* labelKey;
    std::uint32_t fill;
    const char* glyph;  // drawn while the pointer is over the group
    std::function<void()> action;
};

ui::View glyph(const char* name, double size)
{
    // The name is copied into a string because the drawing closure can outlive the caller's
    // pointer. At size 12 the centre is 6 and the arms reach 2.64 each way; any name but "close"
    // draws the horizontal bar, and "zoom" adds the vertical one to make a plus.
    return ui::Canvas([name = std::string(name)](ui::GraphicsContext& context, ui::Size s) {
        const double c = s.width / 2, r = s.width * 0.22;
        ui::Path path;
        if (name == "close") {
            path.moveTo({c - r, c - r});
            path.lineTo({c + r, c + r});
            path.moveTo({c + r, c - r});
            path.lineTo({c - r, c + r});
        } else {
            path.moveTo({c - r, c});
            path.lineTo({c + r, c});
            if (name == "zoom") {
                path.moveTo({c, c - r});
                path.lineTo({c, c + r});
            }
        }
        context.stroke(path, ui::Color::black().withOpacity(0.55), ui::StrokeStyle{1.2});
    }).frame(size, size).allowsHitTesting(false);
}

} // namespace

double trafficLightsCenter(const Theme& theme)
{
    if (theme.isCRT) return 19;
    if (theme.name == Theme::Name::minimal) return 20;
    return 16;
}

ui::View WindowButtonRow(double centre, TabBar::WindowControls controls, bool shown)
{
    std::vector<Button> buttons;
    for (Button button : {Button{"window.close", 0xFF5F57, "close", controls.onClose}, Button{"window.minimize", 0xFEBC2E, "minimize", controls.onMinimize},
                          Button{"window.zoom", 0x28C840, "zoom", controls.onZoom}})
        if (button.action) buttons.push_back(std::move(button));
    return ui::Dynamic([buttons, centre, shown](ui::BuildContext& context) {
        // One hover state serves the whole row, so the glyphs of all its buttons appear together,
        // whichever one the pointer is over.
        auto hovered = context.state(false);
        std::vector<ui::View> row;
        for (const auto& button : buttons) {
            auto action = button.action;
            ui::View face = ui::ZStack({ui::Circle().fill(ui::Color::rgb(button.fill)),
                                        ui::Circle().strokeBorder(ui::Color::black().withOpacity(0.12), ui::StrokeStyle{0.5}),
                                        *hovered ? glyph(button.glyph, diameter) : ui::View()})
                                .frame(diameter, diameter);
            row.push_back(ui::Button(face, [action] { action(); })
                              .buttonStyle(ui::plainButtonStyle())
                              .accessibilityLabel(localized(button.labelKey)));
        }
        return ui::HStack(ui::VerticalAlignment::center(), pitch - diameter, row)
            .onHover([hovered](bool inside) { hovered.set(inside); })
            .padding(ui::EdgeInsets{centre - diameter / 2, firstCentre - diameter / 2, 0, 0})
            .opacity(shown ? 1 : 0)
            .animation(ui::Animation::easeOut(0.18), shown ? 1 : 0)
            .allowsHitTesting(shown);
    });
}

ui::View WindowButtons(const Theme& theme, std::shared_ptr<Navigation> navigation, TabBar::WindowControls controls)
{
    if (theme.isMinimalZero || theme.win95 || navigation->isFullScreen()) return ui::View();
    const bool shown = !theme.isCRT || navigation->areTrafficLightsShown();
    ui::View group = WindowButtonRow(trafficLightsCenter(theme), std::move(controls), shown);
    if (!theme.isCRT) return group;
    // The CRT look shows them while the pointer is within the top-left corner: 12 points wide
    // to appear, 80 to stay; the strip still drags the window.
    ui::View corner = ui::ColorView(ui::Color::clear()).contentShape(ui::Rectangle()).windowDragArea().frame(shown ? 80 : 12, 40);
    // Followed on both together, so moving from the strip onto a button keeps them.
    return ui::ZStack({corner, group}, ui::Alignment::topLeading()).onHover([navigation](bool inside) {
        if (!navigation->isFullScreen()) navigation->setTrafficLightsShown(inside);
    });
}

} // namespace korvel
