#include "Vexo/TerminalView/Overlays/WidgetRowBar.h"

#include "Vexo/TerminalView/Overlays/OverlayStyle.h"

#include "Resources/Localized.h"

#include <QDateTime>
#include <QLocale>

namespace korvel {

std::vector<WidgetRowBar::Clock::time_point> WidgetRowBar::flareTimelineDates(Clock::time_point start, double duration)
{
    std::vector<Clock::time_point> dates;
    for (int i = 0; i <= 60; ++i) {
        dates.push_back(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(duration * i / 60)));
    }
    return dates;
}

double WidgetRowBar::flareStrength(const Theme& theme, std::optional<Clock::time_point> start, Clock::time_point now)
{
    if (!start || !theme.effects || theme.effects->flareDuration <= 0) {
        return 0;
    }
    double elapsed = std::chrono::duration<double>(now - *start).count();
    double p = std::max(1 - elapsed / theme.effects->flareDuration, 0.0);
    return std::min(p, 1.0) * std::min(p, 1.0);
}

std::string WidgetRowBar::clockText(Clock::time_point now)
{
    auto time = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())
                    .time();
    QLocale locale = QLocale::system();
    QString format = locale.timeFormat(QLocale::ShortFormat);
    bool twelveHour = format.contains(QLatin1String("a"), Qt::CaseInsensitive);
    // The locale's separator between hour and minute.
    QString separator = QStringLiteral(":");
    int h = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    int m = format.indexOf(QLatin1Char('m'));
    if (h >= 0 && m > h) {
        int from = h;
        while (from < m && (format[from] == QLatin1Char('h') || format[from] == QLatin1Char('H'))) {
            ++from;
        }
        if (from < m) {
            separator = format.mid(from, m - from);
        }
    }
    int hour = time.hour();
    if (twelveHour) {
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    return QStringLiteral("%1%2%3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(separator)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .toStdString();
}

ui::View WidgetRowBar::body(const Theme& theme, Clock::time_point now) const
{
    const auto rule = uiColor(theme.promptPath);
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
    cells.push_back(ui::Spacer());
    if (lastCommand) {
        std::vector<ui::View> parts;
        if (lastCommand->exitCode) {
            parts.push_back(ui::Text(localizedFormat("commandStatus.exitCode.minimal ", *lastCommand->exitCode)));
        }
        if (lastCommand->duration) {
            parts.push_back(ui::Text(formattedDuration(*lastCommand->duration)));
        }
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
    if (theme.effects && theme.effects->barGlowRadius) {
        background = background.shadow(uiColor(theme.effects->glow), *theme.effects->barGlowRadius * 0.5);
    }
    bar = bar.background(background);
    // The flare: a glow that fades with the square of its remaining strength.
    double strength = flareStrength(theme, flareStart, now);
    if (strength > 0) {
        bool dark = theme.appearance == Theme::Appearance::dark;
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
    return themed([self](const Theme& theme) { return self.body(theme, Clock::now()); });
}

} // namespace korvel
