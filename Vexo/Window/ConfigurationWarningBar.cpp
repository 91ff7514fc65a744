#include "Vexo/Window/ConfigurationWarningBar.h"

#include "Vexo/Controls/ButtonStyles.h"
#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/Controls/PanelFrame.h"

#include "Resources/Localized.h"

namespace korvel {

std::string warningMessage(const Configuration::Warning& warning)
{
    struct Visitor {
        std::string operator()(const Configuration::MalformedLine& w) const
        {
            return localizedFormat("configWarning.malformedLine", w.line);
        }
        std::string operator()(const Configuration::UnknownKey& w) const
        {
            return localizedFormat("configWarning.unknownKey", w.line, w.key);
        }
        // The value comes before the key.
        std::string operator()(const Configuration::BadValue& w) const
        {
            return localizedFormat("configWarning.badValue", w.line, w.value, w.key);
        }
    };
    return std::visit(Visitor{}, warning);
}

ui::View ConfigurationWarningBar::view(const Theme& theme) const
{
    auto message = ui::Text(this->message).lineLimit(1).truncationMode(ui::TruncationMode::middle);
    ui::View more;
    if (moreCount >= 1)
        more = ui::Text(localizedFormat("configWarning.more", moreCount)).foreground(uiColor(theme.tabTextMuted));
    auto dismiss = onDismiss;
    if (theme.isCRT) {
        auto badge = textRole(ui::Text("!"), TextRole::button, theme)
                         .foreground(uiColor(theme.onTint))
                         .padding(ui::Edge::leading | ui::Edge::trailing, 5)
                         .background(uiColor(theme.tintFill))
                         .accessibilityLabel(localized("configWarning.warning"));
        auto button = ui::Button(ui::Text(localized("configWarning.dismiss")), [dismiss] {
                          if (dismiss) dismiss();
                      }).buttonStyle(BracketedButtonStyle(theme));
        auto row = ui::HStack(ui::VerticalAlignment::center(), 10,
                              {badge, message.foreground(uiColor(theme.tabText)), more, ui::Spacer(0), button});
        return PanelFrame(textRole(row, TextRole::paneCode, theme)
                              .padding(ui::Edge::leading | ui::Edge::trailing, 10)
                              .frame(ui::FlexFrame().minHeight(30))
                              .background(uiColor(theme.surfaceRaised)),
                          theme);
    }
    auto button = ui::Button(ui::Image::symbol("xmark"), [dismiss] {
                      if (dismiss) dismiss();
                  }).accessibilityLabel(localized("configWarning.dismiss"));
    auto row = ui::HStack(ui::VerticalAlignment::center(), 8,
                          {ui::Image::symbol("exclamationmark.triangle").accessibilityHidden(), message, more, ui::Spacer(0), button});
    auto shape = ui::RoundedRectangle(theme.controlCornerRadius());
    return textRole(row, TextRole::tab, theme)
        .foreground(uiColor(theme.tabText))
        .padding(ui::Edge::leading | ui::Edge::trailing, 12)
        .padding(ui::Edge::top | ui::Edge::bottom, 8)
        .background(ui::ZStack({shape.fill(uiColor(theme.surfaceRaised)), shape.stroke(uiColor(theme.borderStrong), ui::StrokeStyle(1))}));
}

} // namespace korvel
