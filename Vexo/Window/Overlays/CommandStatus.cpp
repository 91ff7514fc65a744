#include "Vexo/Window/Overlays/CommandStatus.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

#include "Platform/Text/Text.h"

#include <cmath>

namespace korvel {

namespace {

// Rounded to nearest with ties to even (the default rounding mode).
long long roundedToEven(double value) { return static_cast<long long>(std::nearbyint(value)); }

} // namespace

std::string formattedDuration(CommandDuration duration)
{
    // Negative and not-a-number durations read as none; no command runs for 30,000 years.
    const double seconds = duration.count();
    const double total = seconds > 0 ? std::min(seconds, 1e12) : 0.0;
    struct Unit {
        long long seconds;
        const char* name;
    };
    static constexpr Unit units[] = {{3600, "h"}, {60, "m"}, {1, "s"}};
    // The largest unit that is at least one once the duration is rounded to a tenth of the unit
    // below it: 3599.96 s rounds to 1h, not "59m 60.0s".
    size_t first = 0;
    long long tenths = 0; // of the last unit shown
    for (; first < 3; ++first) {
        const size_t last = std::min<size_t>(first + 1, 2);
        tenths = roundedToEven(total * 10 / double(units[last].seconds));
        if (first == 2 || tenths * units[last].seconds >= units[first].seconds * 10)
            break;
    }
    const size_t last = std::min<size_t>(first + 1, 2);
    const long long perFirst = units[first].seconds / units[last].seconds * 10;
    long long whole = first == last ? tenths / 10 : tenths / perFirst;
    long long rest = first == last ? tenths % 10 : tenths % perFirst;
    // The numbers in the locale's digits and decimal separator ("1,5s" in German); the unit
    // letters stay h, m and s.
    auto tenthsText = [](long long value) { return text::decimalText(double(value) / 10, 1); };
    // A second unit that rounds to zero is left out; the first then carries the fraction.
    if (first == last || rest == 0)
        return tenthsText(first == last ? tenths : whole * 10) + units[first].name;
    return text::decimalText(double(whole), 0) + units[first].name + " " + tenthsText(rest) + units[last].name;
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
