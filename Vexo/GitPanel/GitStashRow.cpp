/*
 * Turns one stash into a two-line history row whose age is worked out against the environment's
 * time whenever the dynamic body runs.
 */
#include "Vexo/GitPanel/GitStashRow.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/GitPanel/GitRowStyle.h"
#include "Vexo/GitPanel/RelativeAgeText.h"

#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

namespace korvel {

ui::View GitStashRow::view() const
{
    // The closure can run after this value is gone, so it owns a copy.
    auto shown = std::make_shared<const GitStashRow>(*this);
    return ui::Dynamic([shown](ui::BuildContext& context) {
        auto age = relativeAgeText(relativeAge(shown->stash.date, context.environment<NowKey>()));
        auto byline = shown->stash.branch ? localizedFormat("gitPanel.stash.byline ", *shown->stash.branch, age) : age;
        // Without a callback the menu item stays and does nothing.
        auto onCopy = shown->onCopy ? shown->onCopy : [] {};
        return gitHistoryRow(shown->stash.ref, 66, shown->stash.message, byline, context.environment<ThemeKey>(), {ui::MenuItem(localized("gitPanel.copy"), onCopy)});
    });
}

} // namespace korvel
