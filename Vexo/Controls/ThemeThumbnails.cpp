/*
 * Draws miniature windows out of bars, pills and dots, with no text, so a preview does not depend
 * on fonts. The window functions lay out one window in a given theme; the minimal, minimal-zero
 * and win95 thumbnails call theirs twice, with the light and the dark preset, and join the results
 * with `pair`. Classic draws the theme its caller passes, and crt looks at the theme in the
 * environment. Sizes of the blocks are fixed, while the window around them stretches to the space
 * it gets.
 */
#include "Vexo/Controls/ThemeThumbnails.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/TitleStrip.h"
#include "Vexo/Controls/Win95Chrome.h"

namespace korvel {

namespace {

ui::View bar(const ThemeColor& color, double w, double h)
{
    return ui::Rectangle().fill(uiColor(color)).frame(w, h);
}

ui::View pill(const ThemeColor& color, double w, double h)
{
    return ui::Capsule().fill(uiColor(color)).frame(w, h);
}

ui::View dot(const ThemeColor& color, double d)
{
    return ui::Circle().fill(uiColor(color)).frame(d, d);
}

// Takes all the space offered and keeps the content in the top left corner. A background must be
// applied after this call to cover the whole window; applied before, it would cover only the
// content.
ui::View fillTopLeading(ui::View content)
{
    return content.frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(ui::Alignment::topLeading()));
}

// No spacing, so the two windows meet in the middle. Both stretch, and so they share the width.
ui::View pair(ui::View light, ui::View dark)
{
    return ui::HStack(ui::VerticalAlignment::center(), 0, {light, dark});
}

ui::View MinimalThumbnailWindow(const Theme& theme)
{
    ui::View chrome = ui::HStack(ui::VerticalAlignment::center(), 4,
        {dot(theme.statusError, 6), dot(theme.gitModified, 6), dot(theme.statusSuccess, 6),
            pill(theme.surface, 30, 10).padding(ui::Edge::leading, 4)})
                          .padding(ui::Edge::bottom, 4);
    // The chrome's own bottom padding of 4 adds to the spacing of 6, which sets it 10 points above
    // the prompt line.
    ui::View stack = ui::VStack(ui::HorizontalAlignment::leading(), 6,
        {chrome, ui::HStack(ui::VerticalAlignment::center(), 4, {pill(theme.promptPath, 52, 4), pill(theme.promptBranch, 26, 4)}),
            pill(theme.terminalTextMuted, 96, 4), pill(theme.surface, 120, 4)})
                         .padding(12);
    // The colour view fills the whole area behind the stack, whose own blocks cover only part of
    // it.
    return ui::ZStack({ui::ColorView(uiColor(theme.windowBackground)), fillTopLeading(stack)}, ui::Alignment::topLeading());
}

ui::View MinimalZeroThumbnailWindow(const Theme& theme)
{
    // The padding of 8 adds to the stack's spacing of 8, so the tabs stand 16 points above the
    // first line.
    ui::View tabs = ui::HStack(ui::VerticalAlignment::center(), 4, {bar(theme.tintFill, 34, 8), pill(theme.terminalTextMuted, 24, 4)})
                        .padding(ui::Edge::bottom, 8);
    ui::View stack = ui::VStack(ui::HorizontalAlignment::leading(), 8,
        {tabs, pill(theme.terminalTextMuted, 56, 4),
            ui::HStack(ui::VerticalAlignment::center(), 4, {bar(theme.tintFill, 6, 4), pill(theme.terminalText, 50, 4)}),
            pill(theme.terminalTextMuted, 80, 4)})
                         .padding(12);
    return fillTopLeading(stack).background(uiColor(theme.windowBackground));
}

} // namespace

ui::View ClassicThumbnail(const Theme& theme)
{
    // The inner frame holds the stripes to 6 points, which is three pairs of highlight and shadow.
    // The outer one makes the bar 16 high, and the other 10 points show the plain surface.
    ui::View title = Pinstripes(theme)
                         .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(6).maxHeight(6))
                         .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(16).maxHeight(16))
                         .background(uiColor(theme.surface));
    auto tabShape = ui::UnevenRoundedRectangle({3, 0, 0, 3});
    // The first tab is filled with the terminal's background, so it looks joined to the terminal
    // below; the second, in the pressed surface colour, looks set back.
    auto tab = [&](const ThemeColor& fill) {
        return tabShape.fill(uiColor(fill)).overlay(tabShape.strokeBorder(uiColor(theme.border))).frame(36, 10);
    };
    // The column centres its children, so the spacer is what keeps the tabs at the left.
    ui::View tabs = ui::HStack(ui::VerticalAlignment::bottom(), 2, {tab(theme.terminalBackground), tab(theme.surfacePressed), ui::Spacer()})
                        .padding(ui::Edge::leading, 8);
    // The second bar halves whatever opacity the muted colour already has, so 0.6 becomes 0.3. The
    // top inset of 0 lets the terminal touch the tabs, while the other sides leave 4 points of
    // window colour.
    ui::View terminal = fillTopLeading(ui::VStack(ui::HorizontalAlignment::leading(), 6,
                                           {bar(theme.terminalText, 80, 4), bar(theme.terminalTextMuted.withOpacity(theme.terminalTextMuted.opacity * 0.5), 110, 4)})
                                           .padding(8))
                            .background(uiColor(theme.terminalBackground))
                            .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border)))
                            .padding(ui::EdgeInsets{0, 4, 4, 4});
    return ui::VStack(ui::HorizontalAlignment::center(), 0, {title, tabs, terminal}).background(uiColor(theme.windowBackground));
}

// Light is on the left and dark on the right, whatever appearance is in use.
ui::View MinimalThumbnail()
{
    return pair(MinimalThumbnailWindow(Theme::minimal(Theme::Appearance::light)),
        MinimalThumbnailWindow(Theme::minimal(Theme::Appearance::dark)));
}

ui::View MinimalZeroThumbnail()
{
    return pair(MinimalZeroThumbnailWindow(Theme::minimalZero(Theme::Appearance::light)),
        MinimalZeroThumbnailWindow(Theme::minimalZero(Theme::Appearance::dark)));
}

ui::View CRTThumbnail()
{
    // The body runs at build time, when the theme in use is known; `theme` is a local copy, so
    // replacing it with the green preset leaves the window's theme alone.
    return themed([](const Theme& current) {
        Theme theme = current.isCRT ? current : Theme::crt(current.appearance, Configuration::Phosphor::green);
        // The 1-point line starts at the bottom of the 3-point bar, at 2 to 3, and the offset
        // moves it to 6 to 7, leaving a gap of 3. It is drawn in the 8 points of padding below the
        // tabs.
        ui::View underlined = bar(theme.tabText, 40, 3)
                                  .overlay(bar(theme.tabText, 40, 1).offset(0, 4), ui::Alignment::bottom());
        ui::View tabs = ui::HStack(ui::VerticalAlignment::center(), 6, {underlined, bar(theme.tabTextMuted, 40, 3), bar(theme.tabTextMuted, 10, 3)})
                            .padding(ui::Edge::bottom, 8);
        std::vector<ui::View> items{tabs};
        // Uneven widths make the bars look like lines of terminal output.
        for (double w : {120, 190, 100, 160, 140}) {
            items.push_back(bar(theme.terminalTextMuted, w, 3));
        }
        // Takes the spare height, so the prompt with its cursor and the status band sit at the
        // bottom of the window.
        items.push_back(ui::Spacer(0));
        items.push_back(ui::HStack(ui::VerticalAlignment::center(), 6, {bar(theme.tabText, 6, 3), bar(theme.terminalCursor, 7, 12)}));
        // The band inverts the terminal's colours: blocks in the background colour on a fill of
        // the text colour.
        items.push_back(ui::HStack(ui::VerticalAlignment::center(), 6,
            {bar(theme.terminalBackground, 40, 3), bar(theme.terminalBackground, 24, 3), bar(theme.terminalBackground, 160, 3), ui::Spacer(0)})
                            .padding(ui::horizontalEdges, 6)
                            .frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(16).maxHeight(16))
                            .background(uiColor(theme.terminalText)));
        return fillTopLeading(ui::VStack(ui::HorizontalAlignment::leading(), 8, items).padding(12))
            .background(uiColor(theme.terminalBackground));
    });
}

// A theme without win95 values is accepted too: it gets the same window without the title bar,
// since the gradient's colours come from those values.
ui::View Win95ThumbnailWindow(const Theme& theme)
{
    std::vector<ui::View> rows;
    if (theme.win95) {
        auto gradient = ui::LinearGradient::between(uiColor(theme.win95->titleStart), uiColor(theme.win95->titleEnd),
            ui::UnitPoint::leading(), ui::UnitPoint::trailing());
        rows.push_back(ui::Rectangle().fill(gradient).frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(8).maxHeight(8)));
    }
    auto tab = [&](const ThemeColor& fill) {
        // The edges are an overlay, drawn over the fill, so the tab stays 30 by 10.
        return ui::ColorView(uiColor(fill)).frame(30, 10).overlay(Win95Edges(theme, Win95EdgeKind::tab));
    };
    rows.push_back(ui::HStack(ui::VerticalAlignment::center(), 0, {tab(theme.surface), tab(theme.surfacePressed)}));
    // The order matters: the stretch comes first so that the background fills the well, and the
    // edges come last so that the background does not cover them.
    rows.push_back(fillTopLeading(ui::VStack(ui::HorizontalAlignment::leading(), 4,
                                      {bar(theme.promptPath, 50, 4), bar(theme.promptBranch, 30, 4), bar(theme.terminalText, 64, 4)})
                                      .padding(8))
                       .background(uiColor(theme.terminalBackground))
                       .overlay(Win95Edges(theme, Win95EdgeKind::well)));
    // The padding comes before the background, so 3 points of window colour show around the rows
    // and leave room for the raised edges drawn on top.
    return ui::VStack(ui::HorizontalAlignment::leading(), 4, rows)
        .padding(3)
        .background(uiColor(theme.windowBackground))
        .overlay(Win95Edges(theme, Win95EdgeKind::raised));
}

ui::View Win95Thumbnail()
{
    return pair(Win95ThumbnailWindow(Theme::win95Theme(Theme::Appearance::light)),
        Win95ThumbnailWindow(Theme::win95Theme(Theme::Appearance::dark)));
}

} // namespace korvel
