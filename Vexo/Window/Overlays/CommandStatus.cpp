#include "Vexo/Window/Overlays/CommandStatus.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include <cmath>
#include <fmt/format.h>

namespace korvel {

namespace {

// One decimal, rounded to nearest with ties to even (the default rounding mode).
std::string oneDecimal(double value)
{
    return fmt::format("{:.1f}", std::nearbyint(value * 10) / 10);
}

} // namespace

std::string formattedDuration(CommandDuration duration)
{
    double total = std::max(duration.count(), 0.0);
    struct Unit {
        double seconds;
        const char* name;
    };
    static constexpr Unit units[] = {{3600, "h"}, {60, "m"}, {1, "s"}};
    // Whole values of each unit; the smallest shown unit carries the rest as a fraction.
    double hours = std::floor(total / 3600);
    double minutes = std::floor((total - hours * 3600) / 60);
    double seconds = total - hours * 3600 - minutes * 60;
    double values[] = {hours, minutes, seconds};
    int first = 0;
    while (first < 2 && values[first] == 0) {
        ++first;
    }
    int last = std::min(first + 1, 2);
    // The second unit is left out when it and everything below it are zero.
    if (last > first) {
        double below = 0;
        for (int i = last; i < 3; ++i) {
            below += values[i] * units[i].seconds;
        }
        if (below == 0) {
            last = first;
        }
    }
    std::string text;
    for (int i = first; i <= last; ++i) {
        if (i > first) {
            text += ' ';
        }
        if (i == last) {
            double rest = 0;
            for (int j = i; j < 3; ++j) {
                rest += values[j] * units[j].seconds;
            }
            text += oneDecimal(rest / units[i].seconds) + units[i].name;
        } else {
            text += fmt::format("{}{}", static_cast<long long>(values[i]), units[i].name);
        }
    }
    return text;
}

CommandStatus::Look CommandStatus::look(const Theme& theme)
{
    if (theme.name == Theme::Name::minimal) {
        return theme.isCRT ? Look::crt : Look::minimal;
    }
    return theme.win95 ? Look::win95 : Look::classic;
}

std::string CommandStatus::accessibilityLabel() const
{
    std::string durationText = duration ? formattedDuration(*duration) : std::string();
    if (!exitCode) {
        return localizedFormat("commandStatus.accessibility.durationOnly ", durationText);
    }
    if (duration) {
        return localizedFormat("commandStatus.accessibility.duration ", *exitCode, durationText);
    }
    return localizedFormat("commandStatus.accessibility ", *exitCode);
}

ui::View CommandStatus::body(const Theme& theme) const
{
    const Look style = look(theme);
    std::vector<ui::View> items;
    if (exitCode) {
        switch (style) {
        case Look::crt:
            items.push_back(ui::Text(localizedFormat("commandStatus.exitCode.minimal ", *exitCode))
                                .foreground(uiColor(theme.onStatusError))
                                .padding(ui::horizontalEdges, 4)
                                .background(uiColor(theme.statusError)));
            break;
        case Look::minimal:
            items.push_back(ui::Text(localizedFormat("commandStatus.exitCode.minimal ", *exitCode))
                                .foreground(uiColor(theme.statusError)));
            break;
        case Look::win95:
            items.push_back(ui::Text(localizedFormat("commandStatus.exitCode.win95 ", *exitCode))
                                .foreground(uiColor(theme.statusError)));
            break;
        case Look::classic: {
            auto badgeShape = ui::RoundedRectangle(2);
            items.push_back(textRole(ui::Text("\u2717"), TextRole::caption, theme)
                                .foreground(uiColor(theme.onStatusError))
                                .frame(ui::FlexFrame().minWidth(14).minHeight(14))
                                .background(ui::ZStack({badgeShape.fill(uiColor(theme.statusErrorFill)),
                                                        badgeShape.stroke(uiColor(theme.border))}))
                                .id("commandStatus.badge"));
            items.push_back(ui::Text(localizedFormat("commandStatus.exitCode.classic ", *exitCode))
                                .fontWeight(ui::FontWeight::semibold)
                                .foreground(uiColor(theme.terminalText)));
            break;
        }
        }
    }
    if (duration) {
        items.push_back(ui::Text(formattedDuration(*duration)).foreground(uiColor(theme.terminalTextMuted)));
    }
    ui::View row = ui::HStack(ui::VerticalAlignment::center(), theme.name == Theme::Name::minimal ? 10 : 8, std::move(items));
    return textRole(row, TextRole::commandStatus, theme)
        .lineLimit(1)
        .fixedSize()
        .accessibilityElement(ui::AccessibilityChildren::ignore)
        .accessibilityLabel(accessibilityLabel());
}

ui::View CommandStatus::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
