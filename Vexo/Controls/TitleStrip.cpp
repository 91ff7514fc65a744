/*
 * Draws a window's title strip: the title between two bands of pinstripes, which give way to empty
 * space while the window is inactive. `pinstripeLines` works out the rectangles without drawing,
 * `Pinstripes` paints them on a canvas, and `TitleStrip` puts a band on each side of the label.
 * The theme and the active state are read from the environment at build time.
 */
#include "Vexo/Controls/TitleStrip.h"

#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

// Stacks pairs of a highlight row and a shadow row until they cover the height: 12 gives six
// pairs. The loop adds a pair before it tests the height, so an empty size has to return first.
PinstripeLines pinstripeLines(ui::Size size)
{
    PinstripeLines lines;
    if (size.height <= 0 || size.width <= 0) {
        return lines;
    }
    for (int n = 1;; ++n) {
        lines.highlights.push_back({0, 2.0 * (n - 1), size.width, 1});
        lines.shadows.push_back({0, 2.0 * (n - 1) + 1, size.width, 1});
        if (2.0 * n >= size.height) {
            break;
        }
    }
    return lines;
}

ui::View Pinstripes(const Theme& theme)
{
    auto light = uiColor(theme.bevelHighlight);
    auto dark = uiColor(theme.bevelShadow);
    return ui::Canvas([light, dark](ui::GraphicsContext& context, ui::Size size) {
        auto lines = pinstripeLines(size);
        context.save();
        // An odd height ends in half a pair: at 5 the third shadow covers 5 to 6, below the view,
        // and the clip cuts it off.
        context.clip(ui::Path::rect({0, 0, size.width, size.height}));
        for (size_t i = 0; i < lines.highlights.size(); ++i) {
            context.fill(lines.highlights[i], light);
            context.fill(lines.shadows[i], dark);
        }
        context.restore();
    })
        .background(uiColor(theme.surface));
}

ui::View TitleStrip(std::string title, TitleStripKind kind)
{
    return ui::Dynamic([title = std::move(title), kind](ui::BuildContext& context) {
        const Theme& theme = context.environment<ThemeKey>();
        bool active = context.environment<ui::AppearsActiveKey>();
        // The spacer stretches as the stripes do, so the title stays in place when the window
        // becomes inactive.
        auto side = [&] {
            return active ? Pinstripes(theme).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(12).maxHeight(12)).accessibilityHidden()
                          : ui::View(ui::Spacer(0));
        };
        // The priority gives the title its width before the stripes, which shrink first in a
        // narrow window.
        ui::View label = textRole(ui::Text(title), TextRole::title, theme)
                             .tracking(0.45)
                             .foreground(uiColor(theme.tabText))
                             .lineLimit(1)
                             .padding(ui::horizontalEdges, 4)
                             .layoutPriority(1);
        // Uneven insets centre the title in the space between them, not in the strip: a window
        // strip 400 wide has 79 to 386 free, so the middle is 232.5.
        double leading = kind == TitleStripKind::window ? 79 : kind == TitleStripKind::dialog ? 8 : 0;
        double trailing = kind == TitleStripKind::window ? 14 : kind == TitleStripKind::dialog ? 8 : 0;
        double height = kind == TitleStripKind::dialog ? 24 : 32;
        ui::View strip = ui::HStack(ui::VerticalAlignment::center(), 8, {side(), label, side()})
                             .padding(ui::EdgeInsets{0, leading, 0, trailing})
                             .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(height).maxHeight(height))
                             .background(uiColor(theme.surface));
        // Dialog strips have no highlight along the top; the border along the bottom is drawn for
        // every kind.
        if (kind != TitleStripKind::dialog) {
            strip = strip.overlay(ui::ColorView(uiColor(theme.bevelHighlight)).frame(std::nullopt, 1), ui::Alignment::top());
        }
        return strip.overlay(ui::ColorView(uiColor(theme.border)).frame(std::nullopt, 1), ui::Alignment::bottom());
    });
}

} // namespace korvel
