/*
 * Draws a full-width status bar with the path, git state, last command and clock, and computes the
 * glow that fades after a flare starts. body() is given the current time and passes the same value
 * to clockText and flareStrength, so one moment determines the whole picture. view() supplies
 * Clock::now(), while a caller that animates a flare can pass body() the moments from
 * flareTimelineDates. Git symbols and durations are formatted by the helpers that the prompt row
 * and the status chip use.
 */
#include "Vexo/Window/Overlays/WidgetRowBar.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <langinfo.h>

namespace korvel {

std::vector<WidgetRowBar::Clock::time_point> WidgetRowBar::flareTimelineDates(Clock::time_point start, double duration)
{
    std::vector<Clock::time_point> dates;
    // Both ends are included: 60 equal steps need 61 dates, the first at start and the last at
    // start plus duration. A duration of 3 seconds gives a date every 0.05 seconds.
    for (int i = 0; i <= 60; ++i) {
        dates.push_back(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration * i / 60)));
    }
    return dates;
}

double WidgetRowBar::flareStrength(const Theme& theme, std::optional<Clock::time_point> start, Clock::time_point now)
{
    // Testing the duration here also keeps the division below from dividing by zero.
    if (!start || !theme.effects || theme.effects->flareDuration <= 0) {
        return 0;
    }
    double elapsed = std::chrono::duration<double>(now - *start).count();
    // With a duration of 2 seconds and 0.5 elapsed, p is 0.75 and the result 0.5625. Past the end
    // p is held at 0; if now lies before start it would exceed 1 and is capped in the return.
    double p = std::max(1 - elapsed / theme.effects->flareDuration, 0.0);
    return std::min(p, 1.0) * std::min(p, 1.0);
}

std::string WidgetRowBar::clockText(Clock::time_point now)
{
    std::time_t seconds = Clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the caller's own struct, unlike localtime, which shares a static one.
    localtime_r(&seconds, &local);
    // The process locale's time format (the application takes it from the environment).
    const std::string format = nl_langinfo(T_FMT);
    // Any of these specifiers marks a 12-hour format; otherwise the hour stays on the 24-hour
    // scale.
    const bool twelveHour = format.find("%I") != std::string::npos || format.find("%l") != std::string::npos
                            || format.find("%r") != std::string::npos;
    // The locale's separator between hour and minute.
    std::string separator = ":";
    // The separator is whatever stands between the two-character hour specifier and "%M": in
    // "%H.%M.%S" they are at 0 and 3, which leaves ".". Formats such as "%T" or "%r" spell out
    // neither, so ":" remains.
    for (const char* hourSpec : {"%H", "%I", "%k", "%l"}) {
        auto hour = format.find(hourSpec);
        auto minute = format.find("%M");
        if (hour != std::string::npos && minute != std::string::npos && minute > hour + 2) {
            separator = format.substr(hour + 2, minute - hour - 2);
            break;
        }
    }
    int hour = local.tm_hour;
    if (twelveHour) {
        // Midnight and noon both become 12, and 13 becomes 1, which is then printed as "01".
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    return fmt::format("{:02}{}{:02}", hour, separator, local.tm_min);
}

ui::View WidgetRowBar::body(const Theme& theme, Clock::time_point now) const
{
    const auto rule = uiColor(theme.promptPath);
    // Wraps content in a cell with a one-point rule on its trailing edge. The clock does not use
    // it because its rule belongs on the leading edge.
    auto cell = [&](ui::View content) {
        return content.padding(ui::horizontalEdges, 10)
            .frame(ui::FlexFrame().maxHeight(ui::infinity))
            .overlay(ui::Rectangle().fill(rule).frame(1, std::nullopt).frame(ui::FlexFrame().maxHeight(ui::infinity)),
                     ui::Alignment::trailing());
    };
    std::vector<ui::View> cells{cell(ui::Text(path))};
    if (git) {
        switch (git->kind) {
        case WidgetRow::Git::Kind::gaveUp: cells.push_back(cell(ui::Text(localized("widgetRow.gaveUp.crt")))); break;
        case WidgetRow::Git::Kind::loading: cells.push_back(cell(ui::Text(localized("widgetRow.loading.crt")))); break;
        case WidgetRow::Git::Kind::placeholder: {
            std::string shade;
            for (int i = 0; i < 16; ++i) {
                shade += "\u2591";
            }
            cells.push_back(cell(ui::Text(shade).foreground(uiColor(theme.promptPlaceholder)).accessibilityHidden()));
            break;
        }
        case WidgetRow::Git::Kind::branch: {
            cells.push_back(cell(ui::Text(git->name)));
            if (!git->symbols.empty()) {
                std::vector<ui::View> symbols;
                for (const auto& symbol : git->symbols) {
                    symbols.push_back(ui::Text(symbol.glyphs()).accessibilityLabel(symbol.label()));
                }
                cells.push_back(cell(ui::HStack(ui::VerticalAlignment::center(), 8, std::move(symbols))));
            }
            break;
        }
        }
    }
    // Pushes the last command and the clock to the far end of the bar.
    cells.push_back(ui::Spacer());
    if (lastCommand) {
        std::vector<ui::View> parts;
        if (lastCommand->exitCode) {
            parts.push_back(ui::Text(localizedFormat("commandStatus.exitCode.minimal ", *lastCommand->exitCode)));
        }
        if (lastCommand->duration) {
            parts.push_back(ui::Text(formattedDuration(*lastCommand->duration)));
        }
        // The bar is filled with terminalText, so this block swaps the colours to stand out. The
        // padding of 2 follows the background and leaves a rim of the bar's fill around it.
        cells.push_back(ui::HStack(ui::VerticalAlignment::center(), 24, std::move(parts))
                            .padding(ui::horizontalEdges, 10)
                            .frame(ui::FlexFrame().maxHeight(ui::infinity))
                            .foreground(uiColor(theme.terminalText))
                            .background(uiColor(theme.terminalBackground))
                            .padding(2)
                            .id("widgetRowBar.lastCommand"));
    }
    cells.push_back(ui::Text(clockText(now))
                        .padding(ui::horizontalEdges, 10)
                        .frame(ui::FlexFrame().maxHeight(ui::infinity))
                        .overlay(ui::Rectangle().fill(rule).frame(1, std::nullopt).frame(ui::FlexFrame().maxHeight(ui::infinity)),
                                 ui::Alignment::leading())
                        .id("widgetRowBar.clock"));
    ui::View bar = textRole(ui::HStack(ui::VerticalAlignment::center(), 0, std::move(cells)), TextRole::widget, theme)
                       .lineLimit(1)
                       .foreground(uiColor(theme.promptPath))
                       .frame(ui::FlexFrame().minHeight(24));
    ui::View background = ui::ColorView(uiColor(theme.terminalText));
    // This steady glow is drawn on the background alone and does not depend on the flare.
    if (theme.effects && theme.effects->barGlowRadius) {
        background = background.shadow(uiColor(theme.effects->glow), *theme.effects->barGlowRadius * 0.5);
    }
    bar = bar.background(background);
    // The flare: a glow that fades with the square of its remaining strength.
    double strength = flareStrength(theme, flareStart, now);
    // A positive strength implies that theme.effects is set, since flareStrength returns 0 without
    // it; the dereference below relies on that.
    if (strength > 0) {
        bool dark = theme.appearance == Theme::Appearance::dark;
        // Dark themes get a brighter bar and a wider glow. At a strength of 0.5625 the brightness
        // rises by about 0.28 and the shadow radius is 3.375, against 1.125 and no brightening in
        // a light theme.
        if (dark) {
            bar = bar.brightness(0.5 * strength);
        }
        bar = bar.shadow(uiColor(theme.effects->glow), (dark ? 6 : 2) * strength);
    }
    return bar;
}

ui::View WidgetRowBar::view() const
{
    auto self = *this;
    // The time is read when the closure runs, not when view() is called, so a rebuilt bar shows
    // the time of its rebuild.
    return themed([self](const Theme& theme) { return self.body(theme, Clock::now()); });
}

} // namespace korvel
