/*
 * Layers the history search and three dialogs in one top-leading stack that fills the window, with
 * later layers above earlier ones, all built from the shared state passed in.
 */
#include "Vexo/Dialogs/DialogOverlays.h"

#include "Vexo/Dialogs/HistorySearchPanel.h"
#include "Vexo/Dialogs/WindowProfileDialog.h"
#include "Vexo/Dialogs/WindowQuestionDialog.h"
#include "Vexo/Dialogs/WindowRemoteTabDialog.h"

namespace korvel {

ui::View dialogOverlays(std::shared_ptr<Navigation> navigation, std::shared_ptr<Workspace> workspace, ui::Rect terminalFrame)
{
    std::vector<ui::View> layers;
    layers.push_back(WindowHistorySearch(workspace, terminalFrame));
    layers.push_back(WindowProfileDialog(navigation, workspace));
    // The remote tab dialog receives a factory, so the flow and its services are made when it is
    // called, not here.
    layers.push_back(WindowRemoteTabDialog(navigation, [navigation, workspace] {
        return RemoteTabFlow::make(RemoteTabFlow::windowServices(navigation, workspace, RecentRemoteHosts::standardFile()));
    }));
    layers.push_back(WindowQuestionDialog(navigation));
    return ui::ZStack(layers, ui::Alignment::topLeading())
        .frame(ui::FlexFrame().maxWidth(ui::infinity).maxHeight(ui::infinity).alignment(ui::Alignment::topLeading()));
}

} // namespace korvel
