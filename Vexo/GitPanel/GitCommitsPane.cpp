/*
 * Shows the loaded commits as a lazily built stack, or a placeholder when there are none. The
 * builder, the row factory and the row callbacks share one immutable Content, which stays alive as
 * long as one of them does.
 */
#include "Vexo/GitPanel/GitCommitsPane.h"

#include "Vexo/Controls/ThemeStyle.h"
#include "Vexo/GitPanel/GitCommitRow.h"
#include "Vexo/GitPanel/GitRowStyle.h"

#include "Platform/UI/LazyStack.h"

namespace korvel {

ui::View GitCommitsPane::view() const
{
    // A null content is treated as an empty history.
    auto shared = content ? content : std::make_shared<const Content>();
    return themed([shared](const Theme& theme) {
        ui::View stack;
        if (shared->commits.empty()) {
            stack = ui::VStack(ui::HorizontalAlignment::leading(), 0, {noneText(theme).padding(ui::horizontalEdges, 16)});
        } else {
            stack = ui::LazyVStack(ui::HorizontalAlignment::leading(), 0, shared->commits.size(), [shared](size_t index) {
                const GitCommit& commit = shared->commits[index];
                // The callback keeps an index, which stays valid because the shared list is const.
                GitCommitRow row{commit, [shared, index] {
                                     if (shared->onCopy) shared->onCopy(shared->commits[index]);
                                 }};
                // With 50 commits loaded, index 49 is the one that can ask for more.
                return row.view()
                    .onAppear([shared, index] {
                        // Only the last loaded row asks, and only while a full page came last.
                        if (shared->hasMore && index + 1 == shared->commits.size() && shared->onReachEnd) shared->onReachEnd();
                    })
                    .id(commit.hash);
            });
        }
        return paneScrollView(stack);
    });
}

} // namespace korvel
