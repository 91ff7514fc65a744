#include "Vexo/Controls/ButtonStyles.h"

#include "Vexo/Controls/Bevel.h"
#include "Vexo/Controls/ThemeStyle.h"

namespace korvel {

namespace {

ui::Shape rounded(const Theme& theme)
{
    return ui::RoundedRectangle(theme.controlCornerRadius());
}

ui::View innerBorder(ui::Shape shape, ui::Color color, std::vector<double> dash = {})
{
    return shape.strokeBorder(color, ui::StrokeStyle(1, ui::LineCap::butt, ui::LineJoin::miter, 10, std::move(dash)));
}

} // namespace

double paneActionIconWidth(const Theme& theme)
{
    return roundPoint(theme.terminalFont.size * 16 / theme.terminalFontScale / 13);
}

double paneActionMarkerWidth(const Theme& theme)
{
    return roundPoint(theme.terminalFont.size * 12 / theme.terminalFontScale / 13);
}

ui::ButtonStyle BracketedButtonStyle(const Theme& theme)
{
    return [theme](const ui::ButtonConfiguration& configuration) {
        auto color = uiColor(configuration.isEnabled ? theme.controlText : theme.controlTextDisabled);
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), 0,
            {ui::Text("[").accessibilityHidden(), configuration.label.textCase(ui::TextCase::uppercase),
                ui::Text("]").accessibilityHidden()});
        return textRole(row, TextRole::button, theme)
            .foreground(color)
            .lineLimit(1)
            .opacity(configuration.isPressed ? 0.6 : 1)
            .contentShape(ui::Rectangle());
    };
}

ui::View PaneActionIconLabel(ui::View icon, ui::View title, const Theme& theme, bool isEnabled)
{
    if (theme.isCRT) {
        return title;
    }
    auto iconColor = !isEnabled ? theme.controlTextDisabled : isClassicNamed(theme) ? theme.controlText : theme.textMuted;
    return ui::HStack(ui::VerticalAlignment::center(), 8,
        {icon.foreground(uiColor(iconColor)).frame(paneActionIconWidth(theme), std::nullopt), title});
}

ui::ButtonStyle PaneActionButtonStyle(const Theme& theme, bool isCompact)
{
    return [theme, isCompact](const ui::ButtonConfiguration& c) {
        bool pressed = c.isPressed;
        ui::View label = textRole(c.label, TextRole::paneButton, theme)
                             .foreground(uiColor(c.isEnabled ? theme.controlText : theme.controlTextDisabled))
                             .lineLimit(1);
        if (theme.isCRT) {
            bool shown = (c.isHovered && c.isEnabled && !isCompact) || pressed;
            label = ui::HStack(ui::VerticalAlignment::center(), 8,
                {ui::Text(">").frame(paneActionMarkerWidth(theme), std::nullopt).opacity(shown ? 1 : 0).accessibilityHidden(),
                    label});
        }
        ui::View sized = isCompact
            ? label.frame(ui::FlexFrame().minHeight(22).alignment(ui::Alignment::leading()))
            : label.frame(ui::FlexFrame().maxWidth(ui::infinity).minHeight(26).alignment(ui::Alignment::leading()));
        double padding = isClassicNamed(theme) ? (isCompact ? 8 : 6) : (isCompact ? 0 : 6);
        sized = sized.padding(ui::horizontalEdges, padding);
        auto shape = rounded(theme);
        if (isClassicNamed(theme)) {
            ui::View body = sized.background(shape.fill(uiColor(pressed ? theme.surfacePressed : theme.surface)));
            if (!pressed) {
                body = body.overlay(Bevel(theme, false, theme.controlCornerRadius()));
            }
            return body.overlay(innerBorder(shape, uiColor(theme.border))).contentShape(shape);
        }
        auto fill = pressed ? uiColor(theme.surfacePressed)
            : (c.isHovered && c.isEnabled && !isCompact) ? uiColor(theme.listHover)
                                                         : ui::Color::clear();
        ui::View body = sized.background(fill);
        if (theme.isCRT) {
            return body.contentShape(ui::Rectangle());
        }
        return body.clipShape(shape).contentShape(shape);
    };
}

ui::ButtonStyle ListedActionButtonStyle(const Theme& theme)
{
    return [theme](const ui::ButtonConfiguration& c) {
        ui::View chevron = theme.isCRT ? textRole(ui::Text(">"), TextRole::button, theme)
                                       : ui::View(ui::Image::symbol("chevron.right")).font(ui::Font::system(10));
        ui::View row = ui::HStack(ui::VerticalAlignment::center(), 8,
            {c.label, chevron.foreground(uiColor(theme.textMuted)).accessibilityHidden()})
                           .padding(ui::EdgeInsets{4, 8, 4, 8})
                           .opacity(c.isEnabled ? 1 : 0.5);
        auto f = c.isPressed ? uiColor(theme.surfacePressed)
            : (c.isHovered && c.isEnabled) ? uiColor(theme.listHover)
                                           : uiColor(theme.surface);
        auto shape = rounded(theme);
        if (isClassicNamed(theme)) {
            ui::View body = row.background(shape.fill(uiColor(c.isPressed ? theme.surfacePressed : theme.surface)));
            if (!c.isPressed) {
                body = body.overlay(Bevel(theme, false, theme.controlCornerRadius()));
            }
            return body.overlay(innerBorder(shape, uiColor(theme.border))).contentShape(shape);
        }
        if (theme.isCRT) {
            return row.background(f).overlay(innerBorder(ui::Rectangle(), uiColor(theme.border))).contentShape(ui::Rectangle());
        }
        return row.background(shape.fill(f)).contentShape(shape);
    };
}

ui::ButtonStyle PaneIconButtonStyle(const Theme& theme, bool isEnabled, bool isQuiet)
{
    return [theme, isEnabled, isQuiet](const ui::ButtonConfiguration& c) {
        bool quiet = isQuiet && !isClassicNamed(theme);
        auto color = !isEnabled ? theme.controlTextDisabled : quiet ? theme.textMuted : theme.controlText;
        auto shape = rounded(theme);
        ui::View body = c.label.font(ui::Font::system(11)).foreground(uiColor(color)).frame(24, 24);
        body = body.background(c.isPressed ? uiColor(theme.surfacePressed) : quiet ? ui::Color::clear() : uiColor(theme.surface));
        if (isClassicNamed(theme)) {
            body = body.overlay(Bevel(theme, c.isPressed, theme.controlCornerRadius()));
        }
        body = body.clipShape(shape);
        if (!quiet) {
            body = body.overlay(innerBorder(shape, uiColor(theme.isCRT ? theme.tabText : theme.borderStrong)));
        }
        bool dims = c.isPressed && !isClassicNamed(theme) && !isQuiet;
        return body.opacity(dims ? 0.8 : 1).contentShape(shape);
    };
}

namespace {

struct PickerLook {
    ui::Size classicSize, minimalSize;
    ThemeColor Theme::*minimalSelected;
    ThemeColor Theme::*minimalUnselected;
    ThemeColor Theme::*minimalActiveFill;
    ThemeColor Theme::*classicLabel;
    bool minimalRing;
};

ui::ButtonStyle pickerStyle(const Theme& theme, bool isSelected, PickerLook look)
{
    return [theme, isSelected, look](const ui::ButtonConfiguration& c) {
        bool active = isSelected || c.isPressed;
        auto shape = rounded(theme);
        if (theme.isCRT) {
            return c.label.foreground(uiColor(isSelected ? theme.terminalBackground : theme.tabTextMuted))
                .frame(look.minimalSize.width, look.minimalSize.height)
                .background(active ? uiColor(theme.tabText) : ui::Color::clear())
                .contentShape(ui::Rectangle());
        }
        if (isClassicNamed(theme)) {
            return c.label.foreground(uiColor(readableColour(theme.*look.classicLabel, active ? theme.surfacePressed : theme.surface, theme)))
                .frame(look.classicSize.width, look.classicSize.height)
                .background(uiColor(active ? theme.surfacePressed : theme.surface))
                .overlay(Bevel(theme, active, theme.controlCornerRadius()))
                .clipShape(shape)
                .overlay(innerBorder(shape, uiColor(theme.border)))
                .contentShape(shape);
        }
        ui::View body = c.label.foreground(uiColor(isSelected ? theme.*look.minimalSelected : theme.*look.minimalUnselected))
                            .frame(look.minimalSize.width, look.minimalSize.height)
                            .background(active ? uiColor(theme.*look.minimalActiveFill) : ui::Color::clear())
                            .clipShape(shape);
        if (look.minimalRing && isSelected) {
            body = body.overlay(shape.stroke(uiColor(theme.borderStrong)));
        }
        return body.contentShape(shape);
    };
}

} // namespace

ui::ButtonStyle SidebarPaneButtonStyle(const Theme& theme, bool isSelected)
{
    return pickerStyle(theme, isSelected,
        {{30, 24}, {30, 24}, &Theme::tabText, &Theme::tabTextMuted, &Theme::surfacePressed, &Theme::tabText, true});
}

ui::ButtonStyle GitPaneButtonStyle(const Theme& theme, bool isSelected)
{
    return pickerStyle(theme, isSelected,
        {{34, 26}, {32, 26}, &Theme::terminalText, &Theme::textMuted, &Theme::surface, &Theme::terminalText, false});
}

ui::ButtonStyle DialogButtonStyle(const Theme& theme, bool isDefault, bool isEnabled)
{
    return [theme, isDefault, isEnabled](const ui::ButtonConfiguration& c) {
        double r = theme.controlCornerRadius();
        auto shape = ui::RoundedRectangle(r);
        bool classic = isClassicNamed(theme);
        // In the Win95 look the default's bold border goes with Return: to the button Tab left the
        // keyboard on, and back to the default button when the keyboard leaves the buttons.
        const bool isShownDefault = theme.win95 ? c.isFocused || (isDefault && !c.isAnotherFocused) : isDefault;
        bool tinted = isShownDefault && isEnabled && !classic;
        ui::View label = textRole(c.label, theme.isCRT ? TextRole::button : TextRole::paneButton, theme);
        if (theme.isCRT) {
            label = label.textCase(ui::TextCase::uppercase);
        } else if (isShownDefault) {
            label = label.bold();
        }
        auto textColor = !isEnabled ? disabledText(theme.surface, theme) : tinted ? theme.onTint : theme.controlText;
        ui::View body = label.foreground(uiColor(textColor))
                            .padding(ui::horizontalEdges, 14)
                            .frame(ui::FlexFrame().minHeight(28))
                            .background(shape.fill(uiColor(tinted ? theme.tintFill
                                        : c.isPressed                 ? theme.surfacePressed
                                                                      : theme.surface)));
        if (classic) {
            body = body.overlay(Bevel(theme, c.isPressed, r));
        }
        body = body.clipShape(shape);
        if (!theme.isCRT) {
            body = body.overlay(innerBorder(shape, uiColor(theme.borderStrong)));
        } else if (isEnabled) {
            body = body.overlay(innerBorder(shape, uiColor(theme.tabText)));
        } else {
            body = body.overlay(innerBorder(shape, uiColor(theme.border), {3, 3}));
        }
        if (classic && isShownDefault) {
            body = body.overlay(ui::RoundedRectangle(r + 3).strokeBorder(uiColor(theme.border), ui::StrokeStyle(2)).padding(-3));
        }
        return body.opacity(c.isPressed && !classic ? 0.8 : 1).contentShape(shape);
    };
}

} // namespace korvel
