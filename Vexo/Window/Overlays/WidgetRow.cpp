/*
 * Turns a folder path and an optional git state into a one-line prompt row, and draws the git
 * status symbols for it. WidgetRow::body has two layouts: a DOS-style prompt built from dosPath
 * and Symbol::text, and a spaced row that passes a branch's symbols to WidgetRowSymbols.
 * WidgetRowSymbols in turn asks each symbol for its glyphs, label and colour, and draws either a
 * bracketed run or separate badges. The view() methods copy their struct into a closure that calls
 * body() with the theme it is given.
 */
#include "Vexo/Window/Overlays/WidgetRow.h"

#include "Vexo/Controls/ThemeStyle.h"

#include "Resources/Localized.h"

namespace korvel {

using Kind = WidgetRow::Symbol::Kind;

// The count appears only for ahead and behind, so ahead with a count of 3 gives "↑3" while staged
// gives just "+".
std::string WidgetRow::Symbol::text() const
{
    switch (kind) {
    case Kind::ahead: return "\u2191" + std::to_string(count);
    case Kind::behind: return "\u2193" + std::to_string(count);
    case Kind::modified: return "!";
    case Kind::staged: return "+";
    case Kind::untracked: return "?";
    }
    // Reached only if kind holds a value outside the enumerators. The switch has no default, which
    // lets a compiler warn when a new kind is not handled.
    return {};
}

// Differs from text() only in using dashed arrows for ahead and behind; a new kind falls through
// to text() and needs its case there.
std::string WidgetRow::Symbol::glyphs() const
{
    switch (kind) {
    case Kind::ahead: return "\u21E1" + std::to_string(count);
    case Kind::behind: return "\u21E3" + std::to_string(count);
    default: return text();
    }
}

std::string WidgetRow::Symbol::label() const
{
    switch (kind) {
    case Kind::ahead: return localizedFormat("widgetRow.ahead ", count);
    case Kind::behind: return localizedFormat("widgetRow.behind ", count);
    case Kind::modified: return localized("widgetRow.modified");
    case Kind::staged: return localized("widgetRow.staged");
    case Kind::untracked: return localized("widgetRow.untracked");
    }
    return {};
}

// Ahead and behind share one colour, which the classic pill relies on when it paints both counts
// with gitAhead.
ThemeColor WidgetRow::Symbol::kindColour(const Theme& theme) const
{
    switch (kind) {
    case Kind::ahead:
    case Kind::behind: return theme.gitAhead;
    case Kind::modified: return theme.gitModified;
    case Kind::staged: return theme.gitStaged;
    case Kind::untracked: return theme.gitUntracked;
    }
    return theme.gitAhead;
}

// Splits at "/", drops empty parts, then joins what is left after the drive prefix. "~/src//app"
// yields "~", "src" and "app", and so "C:\src\app". An empty path, "/" and "~" all give "C:\".
std::string WidgetRow::dosPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The test is <= so that a path ending in "/" gets one last pass with start equal to the size;
    // that pass finds an empty part and breaks.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    // Only a first part that is exactly "~" goes; a name such as "~work" is kept.
    if (!parts.empty() && parts.front() == "~") {
        parts.erase(parts.begin());
    }
    std::string text = "C:\\";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            text += '\\';
        }
        text += parts[i];
    }
    return text;
}

namespace {

// Parallel 45° lines 4 points apart, clipped to the box.
ui::View hatchedBox(double width, double height, ui::Color color)
{
    // The captures are copies, so the drawing closure does not depend on this function's
    // parameters still being alive.
    return ui::Canvas([=](ui::GraphicsContext& context, ui::Size size) {
               ui::Path lines;
               // Each line rises to the right by the box's height, so the first must start that
               // far left of the box to cover the top left corner. For a 170 by 12 box x runs from
               // -12 to 168, and the ends that stick out are clipped.
               for (double x = -size.height; x < size.width; x += 4) {
                   lines.moveTo({x, size.height});
                   lines.lineTo({x + size.height, 0});
               }
               // Save and restore confine the clip to this drawing.
               context.save();
               context.clip(ui::Path::rect({0, 0, size.width, size.height}));
               context.stroke(lines, color, ui::StrokeStyle(1));
               context.restore();
           })
        .frame(width, height)
        .accessibilityHidden();
}

} // namespace

ui::View WidgetRow::body(const Theme& theme) const
{
    const bool minimal = theme.name == Theme::Name::minimal;
    const auto muted = uiColor(theme.terminalTextMuted);
    std::vector<ui::View> items;
    double spacing = 8;
    if (theme.win95) {
        // No spacing here, because the strings carry their own gaps. Path "~/src" on branch
        // "main", ahead by 2 and modified, reads "C:\src [main↑2!]".
        spacing = 0;
        items.push_back(ui::Text(dosPath(path)).foreground(uiColor(theme.promptPath)));
        if (git) {
            switch (git->kind) {
            case Git::Kind::branch: {
                std::vector<ui::View> group{ui::Text(" [" + git->name)};
                for (const auto& symbol : git->symbols) {
                    // The arrows and marks get a spoken label, since the characters alone say
                    // little when read aloud.
                    group.push_back(ui::Text(symbol.text()).accessibilityLabel(symbol.accessibilityLabel()));
                }
                group.push_back(ui::Text("]"));
                items.push_back(ui::HStack(ui::VerticalAlignment::center(), 0, std::move(group))
                                    .foreground(uiColor(theme.promptBranch)));
                break;
            }
            case Git::Kind::loading:
                items.push_back(ui::Text(" "));
                items.push_back(ui::Text(localized("widgetRow.loading.classic")).foreground(muted));
                break;
            case Git::Kind::gaveUp:
                items.push_back(ui::Text(" "));
                items.push_back(ui::Text(localized("widgetRow.gaveUp")).foreground(muted));
                break;
            // The DOS-style row shows just the path while the state is a placeholder; the other
            // layout draws a bar instead.
            case Git::Kind::placeholder: break;
            }
        }
    } else {
        items.push_back(ui::Text(path).fontWeight(ui::FontWeight::semibold).foreground(uiColor(theme.promptPath)));
        if (git) {
            switch (git->kind) {
            case Git::Kind::branch:
                items.push_back(ui::Text(localized("widgetRow.on")).foreground(muted));
                items.push_back(ui::Text(git->name).fontWeight(ui::FontWeight::semibold).foreground(uiColor(theme.promptBranch)));
                // An empty list must be skipped: the minimal symbol view would otherwise draw a
                // bare "[]".
                if (!git->symbols.empty()) {
                    items.push_back(WidgetRowSymbols{git->symbols, TextRole::caption}.body(theme));
                }
                break;
            case Git::Kind::loading:
                items.push_back(ui::Text(localized("widgetRow.on")).foreground(muted));
                items.push_back(textRole(ui::Text(localized(minimal ? "widgetRow.loading.minimal" : "widgetRow.loading.classic")),
                                         TextRole::commandStatus, theme)
                                    .foreground(muted));
                break;
            case Git::Kind::gaveUp:
                items.push_back(ui::Text(localized("widgetRow.on")).foreground(muted));
                items.push_back(ui::Text(localized("widgetRow.gaveUp")).foreground(muted));
                break;
            case Git::Kind::placeholder:
                // The placeholder is a shape without information, so both versions are hidden from
                // accessibility.
                if (minimal) {
                    items.push_back(ui::Capsule().fill(uiColor(theme.promptPlaceholder)).frame(180, 12).accessibilityHidden());
                } else {
                    items.push_back(hatchedBox(170, 12, uiColor(theme.promptPlaceholder)));
                }
                break;
            }
        }
    }
    ui::View row = ui::HStack(ui::VerticalAlignment::center(), spacing, std::move(items));
    return textRole(row, TextRole::widget, theme)
        .lineLimit(1)
        .fixedSize()
        .accessibilityElement(ui::AccessibilityChildren::combine);
}

ui::View WidgetRow::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

ui::View WidgetRowSymbols::body(const Theme& theme) const
{
    if (theme.name == Theme::Name::minimal) {
        // The brackets take the foreground set on the whole stack, while each symbol sets its own
        // colour.
        std::vector<ui::View> items{ui::Text("[")};
        for (const auto& symbol : symbols) {
            items.push_back(ui::Text(symbol.glyphs())
                                .foreground(uiColor(symbol.kindColour(theme)))
                                .accessibilityLabel(symbol.label()));
        }
        items.push_back(ui::Text("]"));
        return ui::HStack(ui::VerticalAlignment::center(), 0, std::move(items)).foreground(uiColor(theme.terminalText));
    }
    // Ahead and behind are gathered apart from the other kinds, so they end up in a single pill
    // after the badges whatever the input order. Ahead 2, modified, staged is drawn as "!", "+"
    // and then "⇡2".
    std::vector<ui::View> items;
    std::vector<ui::View> counts;
    for (const auto& symbol : symbols) {
        if (symbol.kind == Kind::ahead || symbol.kind == Kind::behind) {
            counts.push_back(ui::Text(symbol.glyphs()).accessibilityLabel(symbol.label()));
            continue;
        }
        // The minimum of 14 by 14 keeps narrow marks such as "!" in a square badge.
        auto shape = ui::RoundedRectangle(2);
        items.push_back(textRole(ui::Text(symbol.glyphs()), classicRole, theme)
                            .foreground(uiColor(theme.onGitBadge))
                            .frame(ui::FlexFrame().minWidth(14).minHeight(14))
                            .background(shape.fill(uiColor(symbol.kindColour(theme))))
                            .overlay(shape.stroke(uiColor(theme.onGitBadge)))
                            .accessibilityLabel(symbol.label()));
    }
    // Without this test a branch that is neither ahead nor behind would show an empty pill.
    if (!counts.empty()) {
        auto shape = ui::RoundedRectangle(3);
        // The order of modifiers matters: the inner padding lies within the fill, while the
        // leading 5 comes after it and so stays outside. With the stack spacing of 3, the pill
        // sits 8 points from the last badge.
        items.push_back(textRole(ui::HStack(ui::VerticalAlignment::center(), 3, std::move(counts)), classicRole, theme)
                            .foreground(uiColor(theme.gitAhead))
                            .padding(ui::horizontalEdges, 5)
                            .background(shape.fill(uiColor(theme.chipFill)))
                            .overlay(shape.stroke(uiColor(theme.onGitBadge)))
                            .id("widgetRowSymbols.pill")
                            .padding(ui::Edge::leading, 5));
    }
    return ui::HStack(ui::VerticalAlignment::center(), 3, std::move(items));
}

ui::View WidgetRowSymbols::view() const
{
    auto self = *this;
    return themed([self](const Theme& theme) { return self.body(theme); });
}

} // namespace korvel
