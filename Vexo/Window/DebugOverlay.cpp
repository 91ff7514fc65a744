#include "Vexo/Window/DebugOverlay.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/TitleStrip.h"
#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/PanelFrame.h"
#include "Vexo/Workspace/Workspace.h"

#include "Resources/Localized.h"

#include <fmt/format.h>

#include <cmath>

namespace korvel {

namespace {

// Thousands grouped by the locale's separator (a comma in the default locale).
std::string groupedInteger(long long value)
{
    auto digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string variant(const Theme& theme) { return theme.name == Theme::Name::classic ? ".classic" : ".minimal"; }

} // namespace

std::string millisecondsText(std::optional<std::chrono::steady_clock::duration> duration, int decimals)
{
    if (!duration) return "—";
    double ms = std::chrono::duration<double, std::milli>(*duration).count();
    double scale = std::pow(10.0, decimals);
    // Nearest, ties to even (the default rounding mode).
    return fmt::format("{:.{}f} ms", std::nearbyint(ms * scale) / scale, decimals);
}

std::vector<FrameTimeStrip::Bar> FrameTimeStrip::bars(ui::Size size) const
{
    double slot = (size.width - gap * (slotCount - 1)) / slotCount;
    size_t shown = std::min<size_t>(times.size(), slotCount);
    std::vector<Bar> bars;
    for (size_t k = 0; k < shown; ++k) {
        auto d = times[times.size() - shown + k];
        double q = slotCount - double(shown) + double(k);
        bool over = d > budget;
        double height;
        if (budget <= Duration::zero()) {
            height = d > Duration::zero() ? std::max(size.height, 1.0) : 1.0;
        } else {
            double ratio = 0.6 * std::chrono::duration<double>(d).count() / std::chrono::duration<double>(budget).count();
            height = ratio > 1 ? std::max(size.height, 1.0) : std::max(size.height * ratio, 1.0);
        }
        bars.push_back({ui::Rect{(slot + gap) * q, size.height - height, slot, height}, k + 1 == shown, over});
    }
    return bars;
}

double FrameTimeStrip::budgetLineY(double height) { return std::round(0.4 * height) + 0.5; }

ui::View FrameTimeStrip::view(const Theme& theme) const
{
    auto strip = *this;
    return ui::Canvas([strip, theme](ui::GraphicsContext& context, ui::Size size) {
                   double radius = theme.name == Theme::Name::minimal ? 1 : 0;
                   for (const auto& bar : strip.bars(size)) {
                       auto r = bar.rect;
                       if (theme.isCRT && !bar.isNewest && !bar.isOverBudget) {
                           auto color = uiColor(theme.chartBar);
                           context.stroke(ui::Path::rect(r.insetBy(0.5, 0.5)), color);
                           context.save();
                           context.clip(ui::Path::rect(r));
                           ui::Path hatch;
                           for (double x0 = -r.height; x0 < r.width; x0 += 4) {
                               hatch.moveTo({r.x + x0, r.y + r.height});
                               hatch.lineTo({r.x + x0 + r.height, r.y});
                           }
                           context.stroke(hatch, color);
                           context.restore();
                           continue;
                       }
                       auto color = bar.isNewest ? uiColor(theme.chartBarLatest.value_or(theme.tintFill))
                                    : bar.isOverBudget ? uiColor(theme.statusError)
                                                       : uiColor(theme.chartBar);
                       context.fill(ui::RoundedRectangle(radius)(r), color);
                   }
                   double y = budgetLineY(size.height);
                   ui::Path line;
                   line.moveTo({0, y});
                   line.lineTo({size.width, y});
                   auto dash = theme.name == Theme::Name::minimal ? std::vector<double>{3, 3} : std::vector<double>{1, 2};
                   context.stroke(line, uiColor(theme.chartGuide), ui::StrokeStyle(1, ui::LineCap::butt, ui::LineJoin::miter, 10, dash, 0));
               })
        .accessibilityHidden();
}

std::vector<std::pair<std::string, std::string>> DebugOverlay::rows() const
{
    std::optional<Duration> last;
    if (!frameTimes.empty()) last = frameTimes.back();
    return {
        {"debugOverlay.frame", millisecondsText(last, 1)},
        {"debugOverlay.rendersPerSecond", groupedInteger(rendersPerSecond)},
        {"debugOverlay.dirtyRows", groupedInteger(dirtyRows)},
        {"debugOverlay.ptyIn", localizedFormat("debugOverlay.kilobytesPerSecond ", fmt::format("{:.1f}", double(bytesPerSecond) / 1000))},
        {"debugOverlay.launch", millisecondsText(launch, 0)},
        {"debugOverlay.newTab", millisecondsText(newTab, 0)},
    };
}

namespace {
// The keys of the view menu's debug-overlay item as this platform writes them (Option+Command+D
// elsewhere).
constexpr std::string_view toggleKeys = "Ctrl+Alt+D";
} // namespace

ui::View DebugOverlay::view(const Theme& theme) const
{
    bool classic = theme.name == Theme::Name::classic;
    auto suffix = variant(theme);
    auto label = [&](const std::string& key) {
        return textRole(ui::Text(localized(key + suffix)), TextRole::panelLabel, theme).foreground(uiColor(theme.terminalTextMuted));
    };
    // Labels at the leading edge, values taking the rest of the width up to the trailing edge.
    auto row = [](ui::View label, ui::View value) {
        return ui::HStack(ui::VerticalAlignment::center(), 12, {label.fixedSize(), ui::Spacer(0), value.fixedSize()});
    };
    std::vector<ui::View> gridRows;
    for (const auto& [key, value] : rows())
        gridRows.push_back(row(label(key), textRole(ui::Text(value), TextRole::panelValue, theme).foreground(uiColor(theme.terminalText))));
    bool ready = spareShell == SpareShell::ready;
    auto status = uiColor(ready ? theme.statusSuccess : theme.terminalTextMuted);
    auto stateText = ui::Text(localized(std::string("debugOverlay.spareShell.") + (ready ? "ready" : "starting") + suffix));
    ui::View marker, state;
    if (theme.isCRT) {
        marker = ui::Rectangle().fill(status).frame(6, 6);
        state = textRole(stateText, TextRole::panelValue, theme).foreground(status);
    } else if (!classic) {
        marker = ui::Circle().fill(status).frame(8, 8);
        state = textRole(stateText, TextRole::panelValue, theme).foreground(status);
    } else {
        auto shape = ui::RoundedRectangle(2);
        marker = ui::ZStack({shape.fill(uiColor(ready ? theme.statusSuccess : theme.surface)), shape.stroke(uiColor(theme.border))}).frame(8, 8);
        state = textRole(stateText, TextRole::panelLabel, theme).foreground(uiColor(theme.terminalText));
    }
    gridRows.push_back(row(label("debugOverlay.spareShell"), ui::HStack(ui::VerticalAlignment::center(), 6, {marker.accessibilityHidden(), state})));
    auto grid = ui::VStack(ui::HorizontalAlignment::leading(), classic ? 4 : 6, gridRows);
    FrameTimeStrip strip{frameTimes, budget};
    auto title = textRole(ui::Text(localized("debugOverlay.title")), TextRole::panelTitle, theme).foreground(uiColor(theme.terminalText));

    ui::View panel;
    if (theme.isCRT) {
        auto heading = ui::HStack({title.textCase(ui::TextCase::uppercase).tracking(1.5), ui::Spacer(0),
                                   textRole(ui::Text(std::string(toggleKeys)), TextRole::paneNote, theme).foreground(uiColor(theme.terminalTextMuted)).accessibilityHidden()});
        panel = PanelFrame(ui::VStack(ui::HorizontalAlignment::leading(), 10, {heading, strip.view(theme).frame(std::nullopt, 38), grid})
                               .padding(ui::Edge::top | ui::Edge::bottom, 12)
                               .padding(ui::Edge::leading | ui::Edge::trailing, 14)
                               .frame(268, std::nullopt)
                               .background(uiColor(theme.surfaceRaised)),
                           theme);
    } else if (!classic) {
        auto shortcut = textRole(ui::Text(std::string(toggleKeys)), TextRole::caption, theme)
                            .foreground(uiColor(theme.terminalTextMuted))
                            .padding(ui::Edge::top | ui::Edge::bottom, 1)
                            .padding(ui::Edge::leading | ui::Edge::trailing, 7)
                            .background(ui::Capsule().fill(uiColor(theme.surface)))
                            .accessibilityHidden();
        auto stripView = strip.view(theme).frame(std::nullopt, 38).padding(ui::Edge::bottom, 2).overlay(
            ui::Rectangle().fill(uiColor(theme.border)).frame(ui::FlexFrame().maxWidth(INFINITY).minHeight(1).maxHeight(1)), ui::Alignment::bottom());
        auto shape = ui::RoundedRectangle(10);
        panel = ui::VStack(ui::HorizontalAlignment::leading(), 10, {ui::HStack({title, ui::Spacer(0), shortcut}), stripView, grid})
                    .padding(ui::Edge::top | ui::Edge::bottom, 12)
                    .padding(ui::Edge::leading | ui::Edge::trailing, 14)
                    .frame(268, std::nullopt)
                    .background(ui::ZStack({shape.fill(uiColor(theme.surfaceRaised).withOpacity(0.94)), shape.stroke(uiColor(theme.borderStrong))}))
                    .shadow(uiColor(theme.bevelShadow).withOpacity(0.45), 16, 0, 12);
    } else {
        auto stripView = strip.view(theme)
                             .frame(std::nullopt, 34)
                             .padding(4)
                             .background(uiColor(theme.terminalBackground))
                             .overlay(WellEdge(uiColor(theme.bevelShadow)), ui::Alignment::topLeading())
                             .overlay(ui::Rectangle().stroke(uiColor(theme.border)));
        auto hint = textRole(ui::Text(localized("debugOverlay.hint.classic")), TextRole::panelLabel, theme).foreground(uiColor(theme.terminalTextMuted));
        auto titleStrip = TitleStrip(localized("debugOverlay.title"), TitleStripKind::dialog);
        auto body = ui::VStack(ui::HorizontalAlignment::leading(), 10, {stripView, grid, hint})
                        .padding(ui::Edge::top, 10)
                        .padding(ui::Edge::leading | ui::Edge::trailing | ui::Edge::bottom, 12);
        panel = ui::VStack(ui::HorizontalAlignment::center(), 0, {titleStrip, body})
                    .frame(280, std::nullopt)
                    .background(uiColor(theme.surface))
                    .overlay(Bevel(theme, false, 0))
                    .overlay(ui::Rectangle().strokeBorder(uiColor(theme.border)))
                    .background(ui::Rectangle().fill(uiColor(theme.border).withOpacity(0.35)).offset(4, 4));
    }
    return panel.allowsHitTesting(false).accessibilityElement(ui::AccessibilityChildren::combine);
}

DebugOverlay debugOverlay(const FrameStatistics& statistics, const Workspace& workspace, FrameStatistics::Clock::time_point now)
{
    DebugOverlay overlay;
    for (const auto& frame : statistics.frames) overlay.frameTimes.push_back(frame.duration);
    overlay.budget = statistics.budget;
    for (const auto& frame : statistics.lastSecond(now)) {
        overlay.rendersPerSecond += 1;
        overlay.bytesPerSecond += frame.bytesRead;
    }
    overlay.dirtyRows = statistics.frames.empty() ? 0 : statistics.frames.back().changedRows;
    overlay.launch = workspace.launchDuration;
    overlay.newTab = workspace.newTabDuration;
    overlay.spareShell = workspace.isSpareShellReady ? DebugOverlay::SpareShell::ready : DebugOverlay::SpareShell::starting;
    return overlay;
}

} // namespace korvel
