/*
 * Turns one commit into a history row whose age depends on the environment's current time.
 */
#include "Vexo/GitPanel/GitCommitRow.h"

#include "Vexo/Configuration/ThemeEnvironment.h"
#include "Vexo/GitPanel/GitRowStyle.h"
#include "Vexo/GitPanel/RelativeAgeText.h"

#include "Platform/UI/ViewHost.h"
#include "Resources/Localized.h"

namespace korvel {

ui::View GitCommitRow::view() const
{
    // The builder runs after this call, when a row made as a local variable may be gone, so it
    // shares ownership of a copy.
    auto shown = std::make_shared<const GitCommitRow>(*this);
    return ui::Dynamic([shown](ui::BuildContext& context) {
        // Computed inside the builder, so each run uses the time then in the environment.
        auto age = relativeAgeText(relativeAge(shown->commit.date, context.environment<NowKey>()));
        auto onCopy = shown->onCopy ? shown->onCopy : [] {};
        return gitHistoryRow(shown->commit.hash, 52, shown->commit.subject,
                             localizedFormat("gitPanel.commit.byline ", shown->commit.author, age), context.environment<ThemeKey>(),
                             {ui::MenuItem(localized("gitPanel.copy"), onCopy)});
    });
}

} // namespace korvel
